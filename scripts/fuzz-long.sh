#!/usr/bin/env bash
# The long fuzzing run: every fuzz target of the suite to 10,000,000 executions, four
# targets at a time (the machine is shared), with the figures at the end.
#   scripts/fuzz-long.sh [--jobs J] [--seconds N] [--build DIR]
# --seconds N stops a target that has not reached its executions after N seconds (its
# figure is then what it did). Findings fail the run as in scripts/run_fuzzers.sh.
set -euo pipefail
exec "$(dirname "$0")/run_fuzzers.sh" --runs 10000000 --jobs 4 "$@"

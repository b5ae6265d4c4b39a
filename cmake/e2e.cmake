# An end-to-end test: a bash script (usually sourcing tests/e2e/tmux_lib.sh) that runs
# the built programs, registered with CTest under the label e2e.
#   brightpost_e2e_test(name SCRIPT path.sh [TIMEOUT seconds] [LABELS ...])
# The script gets the bin dir as its first argument and as BRIGHTPOST_BIN_DIR, and
# the helper library's path as BRIGHTPOST_E2E_LIB.
#   brightpost_e2e_test(name /path/script.sh)
# The older form: the script gets the build dir as its first argument (binaries in
# $1/bin), and BRIGHTPOST_BIN and BRIGHTPOST_SOURCE in its environment.
function(brightpost_e2e_test name)
  if(NOT BRIGHTPOST_TESTS)
    return()
  endif()
  if(NOT ARGV1 STREQUAL "SCRIPT")
    add_test(NAME ${name} COMMAND bash ${ARGV1} ${PROJECT_BINARY_DIR})
    set_tests_properties(${name} PROPERTIES LABELS e2e TIMEOUT 300
      ENVIRONMENT "BRIGHTPOST_BIN=${PROJECT_BINARY_DIR}/bin;BRIGHTPOST_SOURCE=${PROJECT_SOURCE_DIR};BRIGHTPOST_BIN_DIR=${PROJECT_BINARY_DIR}/bin;BRIGHTPOST_E2E_LIB=${PROJECT_SOURCE_DIR}/tests/e2e/tmux_lib.sh")
    return()
  endif()
  cmake_parse_arguments(ARG "" "SCRIPT;TIMEOUT" "LABELS" ${ARGN})
  if(NOT ARG_SCRIPT)
    message(FATAL_ERROR "brightpost_e2e_test(${name}): SCRIPT is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  get_filename_component(script "${ARG_SCRIPT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME e2e.${name} COMMAND bash "${script}" "${PROJECT_BINARY_DIR}/bin")
  set_tests_properties(e2e.${name} PROPERTIES
    LABELS "e2e;${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "BRIGHTPOST_BIN_DIR=${PROJECT_BINARY_DIR}/bin;BRIGHTPOST_E2E_LIB=${PROJECT_SOURCE_DIR}/tests/e2e/tmux_lib.sh")
endfunction()

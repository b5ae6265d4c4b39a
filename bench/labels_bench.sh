#!/usr/bin/env bash
# brightpost labels against gLabels (glabels-3-batch) on the same addresses, both writing
# a PDF of 30-up Letter labels (2 5/8 x 1 in), each on one core (taskset -c 0, or the
# processor BENCH_CORE names). Prints, for each size, the seconds, labels a second, peak
# memory and PDF size, and checks the targets: 10,000 labels in under 1 s, 100,000 in under 10 s, at most 64 MiB at any size,
# and a PDF no larger than gLabels' for the same labels.
#   bench/labels_bench.sh [BUILD_DIR [RECORDS]] [--glabels-10k]
# BUILD_DIR defaults to build-release; RECORDS (default 1,000,000) is the largest size
# (also 1,000, 10,000 and 100,000 below it). gLabels runs at 1,000 labels only: at 10,000
# it takes about five minutes and 11 GiB (--glabels-10k runs it there too, on an
# otherwise idle machine). Never run by CI.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-release
largest=1000000
glabels10k=0
positional=()
for arg in "$@"; do
  case $arg in
    --glabels-10k) glabels10k=1 ;;
    -h | --help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) positional+=("$arg") ;;
  esac
done
[[ ${#positional[@]} -ge 1 ]] && build=${positional[0]}
[[ ${#positional[@]} -ge 2 ]] && largest=${positional[1]}
if [[ ! -x $build/bin/brightpost ]]; then
  cmake -S "$here/.." -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIGHTPOST_TESTS=OFF >/dev/null
  cmake --build "$build" -j6 >/dev/null
fi
for tool in taskset bc; do
  command -v "$tool" >/dev/null || { echo "labels_bench: $tool is needed" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "labels_bench: GNU time is needed (apt-get install time)" >&2; exit 1; }
bp=$build/bin/brightpost
work=$(mktemp -d /tmp/brightpost-labels-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bp" init "$work/ws" >/dev/null

result() { # VALUE TARGET NAME: a figure for run_benchmarks.sh's closing table
  [[ -n ${BENCH_RESULTS:-} ]] && echo "fig|$3|one|$1|$2" >>"$BENCH_RESULTS"
  return 0
}
# Seconds and peak KiB of a command on one core, into $seconds and $peak.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" taskset -c "${BENCH_CORE:-0}" "$@" >/dev/null 2>"$work/stderr" || {
    cat "$work/stderr" >&2
    return 1
  }
  read -r seconds peak <"$work/time"
}
mib() { echo "scale=1; $1 / 1024" | bc -l; }

# gLabels' document: the same sheet, the same font and size, the fields merged from CSV.
glabels_doc() { # CSV
  cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Glabels-document xmlns="http://glabels.org/xmlns/3.0/">
  <Template brand="Bench" part="30-up" size="US-Letter" description="Letter 30-up 2-5/8 x 1 in">
    <Meta category="label"/>
    <Label-rectangle id="0" width="189pt" height="72pt" round="4.5pt" x_waste="0pt" y_waste="0pt">
      <Markup-margin size="6pt"/>
      <Layout nx="3" ny="10" x0="13.5pt" y0="36pt" dx="198pt" dy="72pt"/>
    </Label-rectangle>
  </Template>
  <Objects id="0" rotate="False">
    <Object-text x="6pt" y="6pt" w="177pt" h="60pt" justify="Left" valign="Top" auto_shrink="False" a0="1" a1="0" a2="0" a3="1" a4="0" a5="0">
      <Span font_family="DejaVu Sans" font_size="10" font_weight="Regular" font_italic="False" color="0x000000ff" line_spacing="1"><Field name="first"/> <Field name="last"/><NL/><Field name="company"/><NL/><Field name="address1"/><NL/><Field name="address2"/><NL/><Field name="city"/> <Field name="state"/> <Field name="zip"/></Span>
    </Object-text>
  </Objects>
  <Merge type="Text/Comma/Line1Keys" src="$1"/>
</Glabels-document>
XML
}

sizes=()
for n in 1000 10000 100000 1000000 10000000; do
  ((n <= largest)) && sizes+=("$n")
done
((largest > sizes[-1])) && sizes+=("$largest")
for n in "${sizes[@]}"; do
  name=L$n
  "$bp" -C "$work/ws" sample --path-blank --name "$name" --records "$n" --deleted 0 >/dev/null
  measure "$bp" -C "$work/ws" labels "$name" --stock 5160 -o "$work/ours.pdf"
  size=$(stat -c %s "$work/ours.pdf")
  rate=$(echo "$n / ($seconds + 0.0005)" | bc)
  line=$(printf 'labels %9d: brightpost %7.2f s %9d labels/s %6.1f MiB peak, PDF %6.2f MB' \
    "$n" "$seconds" "$rate" "$(mib "$peak")" "$(echo "$size / 1000000" | bc -l)")
  ((peak <= 65536)) || line+=" (over 64 MiB)"
  result "$peak" 65536 "labels $n peak KiB"
  ((n == 10000)) && result "$seconds" 1 "labels 10000 seconds"
  ((n == 100000)) && result "$seconds" 10 "labels 100000 seconds"
  if ((n == 1000 || (n == 10000 && glabels10k))); then
    "$bp" -C "$work/ws" export "$name" --fields first,last,company,address1,address2,city,state,zip \
      -o "$work/$name.csv" >/dev/null 2>&1
    glabels_doc "$work/$name.csv" >"$work/$name.glabels"
    if command -v glabels-3-batch >/dev/null; then
      measure glabels-3-batch -o "$work/glabels.pdf" "$work/$name.glabels"
      gsize=$(stat -c %s "$work/glabels.pdf")
      line+=$(printf '; gLabels %7.2f s %6.1f MiB peak, PDF %6.2f MB' "$seconds" "$(mib "$peak")" \
        "$(echo "$gsize / 1000000" | bc -l)")
      result "$size" "$gsize" "labels $n PDF bytes against gLabels"
    else
      line+="; gLabels not installed (apt-get install glabels)"
    fi
  elif ((n == 10000)); then
    # The issue's figures for gLabels at 10,000 labels: 272-284 s, 11.5 GiB, 2.2 MB.
    line+="; gLabels (measured before): 272-284 s, 11.5 GiB peak, PDF 2.2 MB"
    result "$size" 2200000 "labels 10000 PDF bytes against gLabels' 2.2 MB"
  fi
  echo "$line"
done

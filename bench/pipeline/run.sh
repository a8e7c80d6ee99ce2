#!/bin/bash
# Pipeline benchmark: page rasterisation at 200 dpi against `mutool draw -r
# 200` (render only, no output file, best of 3 each) on the PDFs given, or on
# a generated 16-page sample when none are; then layout + table recognition
# per A4 page, serial and as a 16-page batch on all cores.
# Usage: bench/pipeline/run.sh BUILD_DIR [FILE.pdf ...]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [FILE.pdf ...]}
shift
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" bench_pipeline
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mutool create -o "$work/sample.pdf" /dev/stdin <<'PAGE' >/dev/null
%%MediaBox 0 0 595 842
%%Font F1 Times-Roman
BT /F1 12 Tf 72 760 Td (A generated page for the rasteriser.) Tj ET
0 0 1 rg 72 400 300 200 re f
PAGE
  mutool merge -o "$work/sample16.pdf" $(for _ in $(seq 16); do echo "$work/sample.pdf"; done)
  files=("$work/sample16.pdf")
fi
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-28s %6s %10s %10s %8s\n' file pages ours_ms mutool_ms ours/mutool
for f in "${files[@]}"; do
  read -r pages ours < <("$build/bench/bench_pipeline" raster "$f" 3)
  best=""
  for _ in 1 2 3; do t=$(ms mutool draw -q -r 200 -c rgb "$f"); if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi; done
  awk -v n="$(basename "$f")" -v p="$pages" -v o="$ours" -v m="$best" \
    'BEGIN { printf "%-28s %6d %10.1f %10.1f %8.2f\n", n, p, o, m, o / m }'
done
read -r n per serial batch st bt threads < <("$build/bench/bench_pipeline" models 16)
printf 'layout+table: %.1f ms/page serial; %d pages: serial %.0f ms, batch on %d threads %.0f ms (%.1fx); tables found %d / %d\n' \
  "$per" "$n" "$serial" "$threads" "$batch" "$(awk -v s="$serial" -v b="$batch" 'BEGIN{print s/b}')" "$st" "$bt"

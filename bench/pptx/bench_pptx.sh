#!/usr/bin/env bash
# PowerPoint loader benchmarks, in one run:
#  1. a 100-slide deck with 50 OCR-bearing pictures, max_workers 1 against 8
#     (target: 8 workers faster by at least half the core count, capped at 4x);
#  2. a 500-slide deck of text and tables against merely inflating its slide
#     parts with unzip (target: within 10x).
# Usage: bench/pptx/bench_pptx.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
. "$here/../common.sh"
bench_build "$build" norvane
norvane="$build/norvane"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/make_bench_decks.py" "$work"

seconds() {  # runs "$@" once, prints the wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
best_of() {  # best of three runs
  local best="" t
  for _ in 1 2 3; do
    t=$(seconds "$@")
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

# nproc honours OMP_THREAD_LIMIT; count the machine's cores without it.
cores=$(env -u OMP_THREAD_LIMIT nproc)
target=$(awk -v c="$cores" 'BEGIN { t = c / 2; if (t > 4) t = 4; print t }')
one=$(best_of "$norvane" load "$work/pictures.pptx" --option max_workers=1)
eight=$(best_of "$norvane" load "$work/pictures.pptx" --option max_workers=8)
speedup=$(awk -v a="$one" -v b="$eight" 'BEGIN { print a / b }')
printf 'pictures.pptx (100 slides, 50 pictures): 1 worker %.2f s, 8 workers %.2f s, speed-up %.2fx (target %.1fx on %d cores, OMP_THREAD_LIMIT=%s, load average %s)\n' \
  "$one" "$eight" "$speedup" "$target" "$cores" "${OMP_THREAD_LIMIT:-unset}" "$(cut -d' ' -f1 /proc/loadavg)"

inflate=$(best_of unzip -p "$work/text500.pptx" 'ppt/slides/*')
load=$(best_of "$norvane" load "$work/text500.pptx")
ratio=$(awk -v a="$load" -v b="$inflate" 'BEGIN { print a / b }')
printf 'text500.pptx (500 slides, text and tables): load %.3f s, inflate %.3f s, ratio %.1fx (target <= 10x)\n' \
  "$load" "$inflate" "$ratio"

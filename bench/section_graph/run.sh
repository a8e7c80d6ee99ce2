#!/bin/bash
# Section graph benchmark: the graph's cost per element at 1x, 2x and 4x a
# document (linear growth keeps it level) and its share of the structured PDF
# load, in this process and as a whole `norvane load` process, next to MuPDF's
# own structured-text dump of the same file. Default documents: Debian's R
# extension manual, the ctex manual and the Chinese LaTeX primer.
# Usage: bench/section_graph/run.sh BUILD_DIR [FILE.pdf ...]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [FILE.pdf ...]}
shift
files=()
for f in "$@"; do files+=("$(realpath "$f")"); done
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
. bench/common.sh
bench_build "$build" bench_section_graph norvane
if [ ${#files[@]} -eq 0 ]; then
  for f in /usr/share/doc/r-doc-pdf/manual/R-exts.pdf /usr/share/doc/texlive-doc/latex/ctex/ctex.pdf \
           /usr/share/doc/texlive-doc/latex/lshort-chinese/lshort-zh-cn.pdf; do
    [ -f "$f" ] && files+=("$f")
  done
fi
[ ${#files[@]} -gt 0 ] || { echo "no PDF given and none of the default documents is installed" >&2; exit 1; }
echo "== in process (best of 3): graph build + section tree, CPU us per element at 1x/2x/4x"
"$build/bench/bench_section_graph" --rounds 3 "${files[@]}" 2>/dev/null
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
best3() { local b="" t; for _ in 1 2 3; do t=$(ms "$@"); if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; fi; done; echo "$b"; }
echo "== whole process (best of 3): norvane load FILE --output /dev/null, and mutool draw -F stext"
printf '%-22s %10s %10s %10s\n' file norvane_ms stext_ms "norvane/stext"
for f in "${files[@]}"; do
  ours=$(best3 "$build/norvane" load "$f" --output /dev/null)
  stext=$(best3 mutool draw -q -F stext -o /dev/null "$f")
  awk -v n="$(basename "$f" | cut -c1-22)" -v o="$ours" -v s="$stext" \
    'BEGIN { printf "%-22s %10d %10d %10.2f\n", n, o, s, o / s }'
done

#!/bin/bash
# PDF reading benchmark: our layers (elements + fonts + tables + pictures +
# links, all cores) against pdfminer's layout analysis (line_margin 0.1) and
# MuPDF's own structured-text dump, on a generated 100-page manual and a
# 100-page Chinese book, or on the PDFs given as arguments.
# Usage: bench/pdf/run.sh BUILD_DIR [FILE.pdf ...]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [FILE.pdf ...]}
shift
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" bench_pdf_make_books bench_pdf_load
bin="$build/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  "$bin/bench_pdf_make_books" "$work/manual.pdf" "$work/book.pdf"
  files=("$work/manual.pdf" "$work/book.pdf")
fi
py=/usr/bin/python3
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
printf '%-12s %6s %10s %10s %10s %8s %8s\n' file pages ours_ms pdfminer_ms stext_ms "miner/x" "ours/stext"
for f in "${files[@]}"; do
  read -r _ pages ours _ < <("$bin/bench_pdf_load" "$f" 3)
  miner=$(ms "$py" -c 'import sys
from pdfminer.high_level import extract_pages
from pdfminer.layout import LAParams
for _ in extract_pages(sys.argv[1], laparams=LAParams(line_margin=0.1)): pass' "$f")
  best=""
  for _ in 1 2 3; do t=$(ms mutool draw -q -F stext -o /dev/null "$f"); if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi; done
  awk -v n="$(basename "$f")" -v p="$pages" -v o="$ours" -v m="$miner" -v s="$best" \
    'BEGIN { printf "%-12s %6d %10.1f %10.1f %10.1f %8.1f %8.2f\n", n, p, o, m, s, m / o, o / s }'
done

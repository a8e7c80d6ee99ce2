#!/bin/bash
# Headings the pipeline's PDF loader finds in OCR mode on scanned papers:
# each document's first four pages as 200-dpi greyscale JPEG pages
# (`pdftoppm -gray -jpeg`, then jpeg_scan.py), loaded with
# parse_method=ocr; prints every heading of the records' paths with the page
# it first heads, for judging by eye against the papers' own headings
# (`pdftotext` of the same pages).
# Documents (texlive-publishers-doc): elsarticle elstest-1p, jmlr
# pmlr-sample, aastex sample631, aiaa template_advanced.
# With OCR_BENCH_BEFORE=PATH (a norvane program of another build) that
# program's headings are listed too.
# Usage: bench/pipeline/ocr_headings.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: ocr_headings.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
bench_build "$build" norvane
norvane=$(cd "$build" && pwd)/norvane
export OMP_THREAD_LIMIT=1 DEVICE_MODE=cpu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
L=/usr/share/doc/texlive-doc/latex
docs=(
  "els|$L/elsarticle/elstest-1p.pdf"
  "pmlr|$L/jmlr/pmlr-sample.pdf"
  "aas|$L/aastex/sample631.pdf"
  "aiaa|$L/aiaa/template_advanced.pdf"
)
headings() {  # headings RECORDS.jsonl
  /usr/bin/python3 -c '
import json, sys
seen = {}
for line in open(sys.argv[1], encoding="utf-8"):
    md = json.loads(line)["metadata"]
    path = md.get("path") or []
    for i in range(len(path)):
        seen.setdefault(tuple(path[: i + 1]), md.get("page_number"))
for key, page in seen.items():
    print("   p%s %s%s" % (page, "  " * (len(key) - 1), key[-1][:90]))
print("   (%d headings)" % len(seen))
' "$1"
}
for d in "${docs[@]}"; do
  IFS='|' read -r name src <<<"$d"
  if [ ! -f "$src" ]; then echo "$name: missing $src"; continue; fi
  pdftoppm -gray -jpeg -r 200 -f 1 -l 4 "$src" "$work/$name"
  /usr/bin/python3 "$here/jpeg_scan.py" "$work/$name.pdf" 200 "$work/$name"-*.jpg
  for tool in after ${OCR_BENCH_BEFORE:+before}; do
    prog=$norvane
    [ "$tool" = before ] && prog=$OCR_BENCH_BEFORE
    "$prog" load --module community.document_loaders.pipeline_loader --option parse_method=ocr "$work/$name.pdf" \
      >"$work/$name.$tool.jsonl" 2>"$work/$name.$tool.log" || echo "  ($tool failed: $(tail -1 "$work/$name.$tool.log"))"
    echo "$name ($tool):"
    headings "$work/$name.$tool.jsonl"
  done
done

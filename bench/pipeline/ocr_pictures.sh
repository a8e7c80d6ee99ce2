#!/bin/bash
# Pictures in OCR mode: records the pipeline's PDF loader makes of scanned
# pages of maps and bar charts, as 200-dpi greyscale JPEG pages
# (`pdftoppm -gray -jpeg`, then jpeg_scan.py), loaded with parse_method=ocr.
# Per document: records by data_type, and junk records: table or text
# records with words (runs of two letters or more) of which less than half
# stand in the text layer of the page they come from (`pdftotext`), that is
# what OCR made of a drawing.
# Documents: mercatormap.pdf pages 9-13 (maps of shaded map tiles,
# texlive-pictures-doc), bchart.pdf pages 1-9 (bar charts,
# texlive-latex-extra-doc).
# With OCR_BENCH_BEFORE=PATH (a norvane program of another build) that
# program's records are counted too.
# Usage: bench/pipeline/ocr_pictures.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: ocr_pictures.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
bench_build "$build" norvane
norvane=$(cd "$build" && pwd)/norvane
export OMP_THREAD_LIMIT=1 DEVICE_MODE=cpu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
L=/usr/share/doc/texlive-doc/latex
docs=(
  "map|$L/mercatormap/mercatormap.pdf|9|13"
  "bchart|$L/bchart/bchart.pdf|1|9"
)
count() {  # count RECORDS.jsonl TEXT_DIR FIRST_PAGE
  /usr/bin/python3 - "$@" <<'PY'
import collections, json, re, sys
records, text_dir, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
word = re.compile(r"[^\W\d_]{2,}")
types, junk, examples = collections.Counter(), 0, []
for line in open(records, encoding="utf-8"):
    rec = json.loads(line)
    md = rec["metadata"]
    kind = md.get("data_type")
    types[kind] += 1
    if kind not in ("text", "table"):
        continue
    page = first + int(md.get("page_number", 1)) - 1
    truth = set(w.lower() for w in word.findall(open("%s/%d.txt" % (text_dir, page), encoding="utf-8").read()))
    words = [w.lower() for w in word.findall(md.get("doc_content") or "")]
    if words and sum(w in truth for w in words) * 2 < len(words):
        junk += 1
        examples.append("p%d %s: %s" % (page, kind, md["doc_content"].replace("\n", " ")[:70]))
print("   records %s; junk table/text records: %d" % (dict(types), junk))
for e in examples[:6]:
    print("     " + e)
PY
}
for d in "${docs[@]}"; do
  IFS='|' read -r name src first last <<<"$d"
  if [ ! -f "$src" ]; then echo "$name: missing $src"; continue; fi
  mkdir -p "$work/$name"
  for ((p = first; p <= last; p++)); do pdftotext -f "$p" -l "$p" "$src" "$work/$name/$p.txt"; done
  pdftoppm -gray -jpeg -r 200 -f "$first" -l "$last" "$src" "$work/$name/p"
  /usr/bin/python3 "$here/jpeg_scan.py" "$work/$name.pdf" 200 $(ls "$work/$name"/p-*.jpg | sort -V)
  for tool in after ${OCR_BENCH_BEFORE:+before}; do
    prog=$norvane
    [ "$tool" = before ] && prog=$OCR_BENCH_BEFORE
    "$prog" load --module community.document_loaders.pipeline_loader --option parse_method=ocr "$work/$name.pdf" \
      >"$work/$name.$tool.jsonl" 2>"$work/$name.$tool.log" || echo "  ($tool failed: $(tail -1 "$work/$name.$tool.log"))"
    echo "$name pages $first-$last ($tool):"
    count "$work/$name.$tool.jsonl" "$work/$name" "$first"
  done
done

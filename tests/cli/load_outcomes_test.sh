#!/usr/bin/env bash
# Loads that cannot give the document's text fail (exit 1, the file and the
# reason on the last line of standard error, no records); loads of many
# records write every one of them as they come.
. "$(dirname "$0")/cli_common.sh"

expect_refused() {  # expect_refused DESCRIPTION REASON FILE [ARGS...]
  local what="$1" reason="$2" file="$3"; shift 3
  "$bin" load "$file" "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local st=$?
  if [ "$st" != 1 ]; then echo "FAIL: $what: exit $st, wanted 1"; cat "$tmp/err"; fail=1; return; fi
  if [ -s "$tmp/out" ]; then echo "FAIL: $what: records written"; fail=1; fi
  tail -n 1 "$tmp/err" | grep -q "^norvane: $file: .*$reason" \
    || { echo "FAIL: $what: last line lacks the file or '$reason'"; cat "$tmp/err"; fail=1; }
}

# The handbook loader refuses what is no readable PDF, as the other PDF
# loaders do.
: >"$tmp/empty.pdf"
printf 'Plain text, not a PDF.\n' >"$tmp/text.pdf"
head -c 400 "$fixtures/handbook/handbook.pdf" >"$tmp/cut.pdf"
cp "$fixtures/pdfloader/truncated.pdf" "$tmp/no-pages.pdf"
while read -r f reason; do
  expect_refused "handbook loader, $f.pdf" "$reason" "$tmp/$f.pdf" --module community.document_loaders.marbel
done <<EOF
empty cannot open
text cannot open: no objects found
cut cannot open
no-pages the PDF has no pages
EOF

# OCR asked for with no language data: the picture's text cannot be read, so
# no record claims the picture holds none. Without OCR it loads.
mkdir "$tmp/no-language-data"
NORVANE_TESSDATA_DIR="$tmp/no-language-data" \
  expect_refused "picture without OCR data" "language data" "$fixtures/pdf/picture.jpg"
NORVANE_TESSDATA_DIR="$tmp/no-language-data" "$bin" load "$fixtures/pdf/picture.jpg" --option ocr=false \
  >"$tmp/out" 2>"$tmp/err" || { echo "FAIL: picture with ocr=false"; cat "$tmp/err"; fail=1; }

# Records go out in pieces as they are made: more than one piece's worth
# arrives whole, in order, to a file and to a pipe.
awk 'BEGIN { print "n,word"; for (i = 0; i < 40000; i++) print i ",w" i }' >"$tmp/rows.csv"
"$bin" load "$tmp/rows.csv" --output "$tmp/rows.jsonl" 2>"$tmp/err" || { echo "FAIL: rows to a file"; fail=1; }
"$bin" load "$tmp/rows.csv" 2>"$tmp/err" | cmp -s - "$tmp/rows.jsonl" || { echo "FAIL: rows to a pipe differ"; fail=1; }
[ "$(stat -c %s "$tmp/rows.jsonl")" -gt $((2 << 20)) ] || { echo "FAIL: rows: output smaller than two pieces"; fail=1; }
/usr/bin/python3 -c 'import json, sys
rows = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
assert len(rows) == 40000, len(rows)
for i, r in enumerate(rows):
    assert r["page_content"] == "n: %d\nword: w%d" % (i, i) and r["metadata"]["row"] == i, r' "$tmp/rows.jsonl" \
  || { echo "FAIL: rows: records lost, doubled or out of order"; fail=1; }

if [ "$fail" = 0 ]; then echo "load outcomes: all checks passed"; fi
exit "$fail"

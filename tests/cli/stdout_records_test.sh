#!/usr/bin/env bash
# Standard output of `norvane load` is a data stream: every line a JSON record,
# for the default loader of each file type and for the handbook loader, with
# progress and diagnostics on standard error. With --output nothing at all
# reaches standard output.
. "$(dirname "$0")/cli_common.sh"

# Every line a record object, or `null` (a loader that gave up on the
# document); at least `want` records.
check_records() {  # check_records FILE WANT WHAT
  /usr/bin/python3 - "$1" "$2" "$3" <<'EOF'
import json, sys
path, want, what = sys.argv[1], int(sys.argv[2]), sys.argv[3]
records = 0
with open(path, encoding="utf-8") as f:
    for n, line in enumerate(f, 1):
        try:
            r = json.loads(line)
        except ValueError:
            sys.exit(f"FAIL: {what}: standard output line {n} is not JSON: {line[:120]!r}")
        if r is None:
            continue
        if not isinstance(r, dict) or set(r) != {"page_content", "metadata"}:
            sys.exit(f"FAIL: {what}: standard output line {n} is not a record: {line[:120]!r}")
        records += 1
if records < want:
    sys.exit(f"FAIL: {what}: {records} records, wanted at least {want}")
EOF
}

printf 'name,city\nAda,London\nLin,Beijing\n' >"$tmp/people.csv"

# One document per default file type, with the type it stands for.
while read -r ext file; do
  [ -f "$file" ] || { echo "FAIL: .$ext: fixture $file is missing"; fail=1; continue; }
  if [ "$ext" = ppt ] && ! command -v soffice >/dev/null; then
    echo "skip .ppt: no soffice to convert it"; continue
  fi
  # The loader writes its converted copy beside the document: work on a copy.
  cp "$file" "$tmp/doc.$ext"
  "$bin" load "$tmp/doc.$ext" >"$tmp/out" 2>"$tmp/err"
  st=$?
  if [ "$st" != 0 ]; then echo "FAIL: .$ext: exit $st"; tail -3 "$tmp/err"; fail=1; continue; fi
  check_records "$tmp/out" 1 ".$ext ($file)" || fail=1
done <<EOF
pdf $fixtures/pdf/structured.pdf
jpg $fixtures/pdf/picture.jpg
pptx $fixtures/pptx/basic.pptx
ppt $fixtures/pptx/deck.ppt
xlsx $fixtures/xlsx/three_sheets.xlsx
xls $fixtures/xlsx/three_sheets.xls
docx $fixtures/docx/structure.docx
csv $tmp/people.csv
EOF

# The handbook loader prints its progress (headings visited, "graph build
# finished.") to the log, never between the records.
handbook="$fixtures/handbook/handbook.pdf"
"$bin" load "$handbook" --module community.document_loaders.marbel >"$tmp/out" 2>"$tmp/err"
st=$?
if [ "$st" != 0 ]; then echo "FAIL: handbook: exit $st"; tail -3 "$tmp/err"; fail=1; fi
check_records "$tmp/out" 1 "handbook" || fail=1
grep -q "graph build finished." "$tmp/err" || { echo "FAIL: handbook: progress not in the log"; fail=1; }

"$bin" load "$handbook" --module community.document_loaders.marbel --output "$tmp/records" >"$tmp/out" 2>"$tmp/err"
st=$?
if [ "$st" != 0 ]; then echo "FAIL: handbook --output: exit $st"; fail=1; fi
[ ! -s "$tmp/out" ] || { echo "FAIL: handbook --output: standard output not empty:"; head -3 "$tmp/out"; fail=1; }
check_records "$tmp/records" 1 "handbook --output" || fail=1

if [ "$fail" = 0 ]; then echo "norvane stdout: records only"; fi
exit "$fail"

#!/usr/bin/env bash
# The host program's contract: exit 0 with records, 1 refused/failed with one
# line on standard error, 2 for usage errors; never a crash or a partial line.
. "$(dirname "$0")/cli_common.sh"

expect_status() {  # expect_status WANT DESCRIPTION -- ARGS...
  local want="$1" what="$2"; shift 3
  "$bin" "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: exit $got, wanted $want"; cat "$tmp/err"; fail=1
  fi
  if [ "$want" = 1 ] && [ "$(wc -l <"$tmp/err")" -lt 1 ]; then
    echo "FAIL: $what: no reason on standard error"; fail=1
  fi
}

expect_status 2 "no command" --
expect_status 2 "unknown command" -- frobnicate
expect_status 2 "load without file" -- load
expect_status 2 "bad option" -- load x.pdf --option novalue
expect_status 2 "unknown flag" -- load x.pdf --bogus
expect_status 0 "modules" -- modules
expect_status 1 "missing file" -- load "$tmp/does-not-exist.pdf"
printf 'hello' >"$tmp/file.unknownext"
expect_status 1 "no loader for type" -- load "$tmp/file.unknownext"
expect_status 2 "unknown module" -- load "$tmp/file.unknownext" --module community.nothing.here
grep -q "community.nothing.here" "$tmp/err" || { echo "FAIL: unknown module not named"; fail=1; }

# A constructor option the loader does not take is a usage error that names
# the key and lists the loader's options; the keys it takes load.
printf 'name,city\nAda,London\n' >"$tmp/people.csv"
while read -r what named lists args; do
  # shellcheck disable=SC2086
  expect_status 2 "$what" -- load $args
  grep -q -- "'$named'" "$tmp/err" || { echo "FAIL: $what: key not named"; cat "$tmp/err"; fail=1; }
  grep -q -- "$lists" "$tmp/err" || { echo "FAIL: $what: options not listed"; cat "$tmp/err"; fail=1; }
done <<EOF
misspelt-key chunk_row its.options:.autodetect_encoding.(norvane $tmp/people.csv --option chunk_row=2
key-of-a-method chunk_rows its.options:.trans_to_html.(norvane $fixtures/xlsx/three_sheets.xlsx --option chunk_rows=0
loader-without-options x it.takes.no.options.(norvane $fixtures/pdf/structured.pdf --module community.document_loaders.norvane_general_pdf_loader --option x=1
second-key-unknown lang its.options:.encoding.(norvane $fixtures/pdf/structured.pdf --option encoding=utf-8 --option lang=en
EOF
while read -r what args; do
  # shellcheck disable=SC2086
  expect_status 0 "$what" -- load $args
done <<EOF
csv-options $tmp/people.csv --option autodetect_encoding=true
xlsx-options $fixtures/xlsx/three_sheets.xlsx --option trans_to_html=false
pdf-options $fixtures/pdf/structured.pdf --option encoding=utf-8
image-options $fixtures/pdf/picture.jpg --option mode=single --option ocr=false --option lang=ch --option languages=null --option max_image_size=500
deck-options $fixtures/pptx/basic.pptx --option max_workers=2 --option detailed_output=true
handbook-options $fixtures/handbook/handbook.pdf --module community.document_loaders.marbel --option headers={}
word-options-and-any-other $fixtures/docx/structure.docx --option from_page=0 --option to_page=9 --option anything=1
EOF

# A refused document: the last line on standard error gives the file and the
# reason itself, whatever the log said above it.
cp "$fixtures/pdf/encrypted_password.pdf" "$tmp/locked.pdf"
expect_status 1 "encrypted PDF" -- load "$tmp/locked.pdf"
tail -n 1 "$tmp/err" | grep -q "^norvane: $tmp/locked.pdf: .*encrypted" \
  || { echo "FAIL: encrypted PDF: last line lacks the file or the reason"; cat "$tmp/err"; fail=1; }

# What is not a regular file is refused before it is opened (a FIFO would block
# the open for good), directories and FIFOs alike.
mkfifo "$tmp/x.pdf" "$tmp/x.docx"
mkdir "$tmp/dir.pdf"
for p in "$tmp/x.pdf" "$tmp/x.docx" "$tmp/dir.pdf"; do
  timeout 10 "$bin" load "$p" >"$tmp/out" 2>"$tmp/err" </dev/null
  st=$?
  if [ "$st" != 1 ]; then echo "FAIL: non-regular $p: exit $st, wanted 1"; fail=1; fi
  grep -q "cannot read '$p': is a " "$tmp/err" || { echo "FAIL: non-regular $p: reason"; cat "$tmp/err"; fail=1; }
done

# A PDF of blank pages has nothing to say: exit 0, no records.
expect_status 0 "blank pages" -- load "$fixtures/hostile/blank_pages.pdf"
[ ! -s "$tmp/out" ] || { echo "FAIL: blank pages wrote records"; fail=1; }

# A scanned page through the general PDF loader; a photo by the default loader
# of pictures. Both read by OCR.
printf '%%%%MediaBox 0 0 400 100\n%%%%Font F Helvetica\nBT /F 24 Tf 20 40 Td (Scanned words here) Tj ET\n' >"$tmp/text.txt"
mutool create -o "$tmp/text.pdf" "$tmp/text.txt" 2>/dev/null
mutool draw -q -r 150 -o "$tmp/photo.png" "$tmp/text.pdf" 1 2>/dev/null
printf '%%%%MediaBox 0 0 400 100\n%%%%Image Im0 %s\nq 400 0 0 100 0 0 cm /Im0 Do Q\n' "$tmp/photo.png" >"$tmp/scan.txt"
mutool create -o "$tmp/scan.pdf" "$tmp/scan.txt" 2>/dev/null
expect_status 0 "scanned PDF" -- load "$tmp/scan.pdf" --module community.document_loaders.norvane_general_pdf_loader
grep -q '"page_content":"Scanned words here".*"page_number":1' "$tmp/out" \
  || { echo "FAIL: scanned PDF not read"; cat "$tmp/out"; fail=1; }
expect_status 0 "photo" -- load "$tmp/photo.png"
grep -q '"page_content":"<图片>Scanned words here</图片>"' "$tmp/out" \
  || { echo "FAIL: photo not read"; cat "$tmp/out"; fail=1; }
# A damaged picture: its decoder runs in a backend module, which has a C++
# runtime of its own; the decoder's error must reach the program as itself.
head -c "$(($(stat -c %s "$tmp/photo.png") / 2))" "$tmp/photo.png" >"$tmp/cut.png"
expect_status 1 "damaged picture" -- load "$tmp/cut.png"
tail -n 1 "$tmp/err" | grep -q "^norvane: $tmp/cut.png: cannot decode PNG image file" \
  || { echo "FAIL: damaged picture: last line lacks the decoder's reason"; cat "$tmp/err"; fail=1; }

# Every shipped sample loads and prints whole JSON lines.
for s in "$fixtures"/../../samples/*; do
  [ -f "$s" ] || continue
  "$bin" load "$s" >"$tmp/out" 2>"$tmp/err"
  st=$?
  if [ "$st" != 0 ]; then echo "FAIL: sample $s: exit $st"; cat "$tmp/err"; fail=1; continue; fi
  /usr/bin/python3 -c 'import json,sys
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line); assert set(r) == {"page_content", "metadata"}' "$tmp/out" \
    || { echo "FAIL: sample $s: output is not JSON Lines of records"; fail=1; }
done

# Records that cannot be written are a failure: a full disk, a reader gone.
for s in "$fixtures"/../../samples/*; do
  [ -f "$s" ] || continue
  if [ -w /dev/full ]; then
    "$bin" load "$s" >/dev/full 2>"$tmp/err"
    st=$?
    if [ "$st" != 1 ]; then echo "FAIL: full disk: exit $st, wanted 1"; fail=1; fi
    grep -q "cannot write" "$tmp/err" || { echo "FAIL: full disk: no reason given"; fail=1; }
  fi
  # The reader closes at once; with no SIGPIPE the writer must see EPIPE.
  "$bin" load "$s" 2>"$tmp/err" | true
  st=${PIPESTATUS[0]}
  if [ "$st" != 0 ] && [ "$st" != 1 ]; then echo "FAIL: closed pipe: exit $st"; fail=1; fi
  break
done


# Every command fails (exit 1, a reason) when its output cannot be written.
if [ -w /dev/full ]; then
  for cmd in modules graph-check; do
    "$bin" "$cmd" >/dev/full 2>"$tmp/err"
    st=$?
    if [ "$st" != 1 ]; then echo "FAIL: $cmd to a full disk: exit $st, wanted 1"; fail=1; fi
    grep -q "cannot write" "$tmp/err" || { echo "FAIL: $cmd to a full disk: no reason given"; fail=1; }
  done
fi

# Retrieval options: unknown ones and secrets on the command line are usage
# errors, and the secret never shows in the message.
expect_status 2 "retrieve with a misspelt option" -- retrieve gateway --question q --app-id 1 --limt 2
grep -q -- "--limt" "$tmp/err" || { echo "FAIL: misspelt option not named"; fail=1; }
expect_status 2 "retrieve with a cookie option" -- retrieve gateway --question q --app-id 1 --cookie sid=SECRETVALUE
if grep -q SECRETVALUE "$tmp/err"; then echo "FAIL: a secret option's value was echoed"; fail=1; fi
# A knowledge service that cannot be reached: no documents, the reason, exit 1.
printf 'service:\n  zor_service:\n    default_token: t\n    zor_host: http://127.0.0.1:1/\n    graphrag_url: q\n' >"$tmp/config.yaml"
export NORVANE_CONFIG="$tmp/config.yaml"
expect_status 1 "retrieve from an unreachable service" -- retrieve fusion --question q --kb-id 4
grep -q "knowledge base 4 failed: " "$tmp/err" || { echo "FAIL: failing knowledge base not named"; cat "$tmp/err"; fail=1; }
unset NORVANE_CONFIG

# The pipeline configuration as read; a missing file names its path.
printf 'models-dir: /m\ndevice-mode: "yes"\nlist: [1, on]\n' >"$tmp/pipeline.yaml"
CONFIG_YAML="$tmp/pipeline.yaml" "$bin" loader_settings >"$tmp/out" 2>"$tmp/err"
[ $? = 0 ] && [ "$(cat "$tmp/out")" = '{"models-dir":"/m","device-mode":"yes","list":[1,true]}' ] \
  || { echo "FAIL: loader_settings"; cat "$tmp/out" "$tmp/err"; fail=1; }
CONFIG_YAML="$tmp/none.yaml" "$bin" loader_settings >/dev/null 2>"$tmp/err"
[ $? = 1 ] && grep -q "$tmp/none.yaml not found" "$tmp/err" \
  || { echo "FAIL: loader_settings: missing file not refused by name"; fail=1; }

if [ "$fail" = 0 ]; then echo "norvane cli: all checks passed"; fi
exit "$fail"

#!/usr/bin/env bash
# Mistakes on the command line are usage errors (exit 2) with one line that
# names the option, the value and what it takes, before any loader runs; good
# values load (exit 0, records). Misspelt module and class names list the
# choices; --output never overwrites the input; -- ends the options.
. "$(dirname "$0")/cli_common.sh"

run() { "$bin" "$@" >"$tmp/out" 2>"$tmp/err"; }
case "$bin" in /*) ;; *) bin="$PWD/$bin" ;; esac

# A picture with words on it, for OCR.
printf '%%%%MediaBox 0 0 400 100\n%%%%Font F Helvetica\nBT /F 24 Tf 20 40 Td (Scanned words here) Tj ET\n' >"$tmp/text.txt"
mutool create -o "$tmp/text.pdf" "$tmp/text.txt" 2>/dev/null
mutool draw -q -r 150 -o "$tmp/words.png" "$tmp/text.pdf" 1 2>/dev/null

printf 'name,city\nAda,London\n' >"$tmp/people.csv"
pdf="$fixtures/pdf/structured.pdf"
img="$fixtures/pdf/picture.jpg"
deck="$fixtures/pptx/basic.pptx"
sheet="$fixtures/xlsx/three_sheets.xlsx"
word="$fixtures/docx/structure.docx"
handbook="$fixtures/handbook/handbook.pdf --module community.document_loaders.marbel"
pipeline="$pdf --module community.document_loaders.pipeline_loader"

# Refused values: FILE [loader args] | KEY=VALUE | what the line says it takes.
while IFS='|' read -r args opt takes; do
  # shellcheck disable=SC2086
  run load $args --option "$opt"
  st=$?
  key="${opt%%=*}"
  if [ "$st" != 2 ]; then echo "FAIL: $opt ($args): exit $st, wanted 2"; cat "$tmp/err"; fail=1; continue; fi
  if [ "$(wc -l <"$tmp/err")" != 1 ]; then echo "FAIL: $opt: not one line"; cat "$tmp/err"; fail=1; fi
  grep -qF -- "--option $opt: $key takes $takes" "$tmp/err" \
    || { echo "FAIL: $opt ($args): reason"; cat "$tmp/err"; fail=1; }
  [ ! -s "$tmp/out" ] || { echo "FAIL: $opt: wrote records"; fail=1; }
done <<EOF
$img|mode=element|single or elements
$img|ocr=maybe|true or false
$img|lang=xx|ch, chinese_cht, en, korean or japan
$img|max_image_size=0|a whole number of 1 or more
$img|max_image_size=abc|a whole number of 1 or more
$sheet|trans_to_html=nope|true or false
$tmp/people.csv|autodetect_encoding=maybe|true or false
$pdf|encoding=bogus|the name of a character encoding
$deck|max_workers=abc|a whole number of 1 or more
$deck|max_workers=0|a whole number of 1 or more
$deck|detailed_output=yes|true or false
$word|from_page=x|a whole number
$word|to_page=1.5|a whole number
$word|binary=3|a text or null
$handbook|headers=x|a JSON map
$pipeline|parse_method=fast|auto, txt or ocr
$pipeline|lang=xx|ch, chinese_cht, en, korean, japan or null
$pipeline|table_enable=yes|true or false
EOF

# Good values load and give records.
while IFS='|' read -r what args; do
  # shellcheck disable=SC2086
  run load $args
  st=$?
  if [ "$st" != 0 ]; then echo "FAIL: $what: exit $st"; cat "$tmp/err"; fail=1; continue; fi
  [ -s "$tmp/out" ] || { echo "FAIL: $what: no records"; fail=1; }
done <<EOF
image-elements|$tmp/words.png --option mode=elements --option ocr=true --option lang=en --option max_image_size=800.5
csv|$tmp/people.csv --option autodetect_encoding=false
pdf-encoding|$pdf --option encoding=gb18030
deck-fraction-cut|$deck --option max_workers=2.5 --option detailed_output=false
word-window|$word --option from_page=0 --option to_page=3 --option binary=null
handbook-null|$handbook --option headers=null
sheet|$sheet --option trans_to_html=true
EOF

# Misspelt module or class names: exit 2, the one line lists the choices.
while IFS='|' read -r what args lists; do
  # shellcheck disable=SC2086
  run load $args
  st=$?
  if [ "$st" != 2 ]; then echo "FAIL: $what: exit $st, wanted 2"; cat "$tmp/err"; fail=1; continue; fi
  if [ "$(wc -l <"$tmp/err")" != 1 ]; then echo "FAIL: $what: not one line"; cat "$tmp/err"; fail=1; fi
  grep -qF -- "$lists" "$tmp/err" || { echo "FAIL: $what: choices not listed"; cat "$tmp/err"; fail=1; }
done <<EOF
module-typo|$pdf --module community.document_loaders.norvane_pdf_loder|community.document_loaders.norvane_pdf_loader, 
module-without-loader|$pdf --module community.document_loaders.SectionGraph|community.document_loaders.marbel
class-typo|$pdf --class NorvanePdfLoader|its loader: NorvanePDFLoader
class-typo-named-module|$pdf --module community.document_loaders.marbel --class Marbel|its loader: MarbelPdfLoader
EOF

# --output naming the input (by another path too) is refused; the file stays.
cp "$tmp/people.csv" "$tmp/keep.csv"
sum="$(md5sum <"$tmp/keep.csv")"
for out in "$tmp/keep.csv" "$tmp/./keep.csv"; do
  run load "$tmp/keep.csv" --output "$out"
  st=$?
  [ "$st" = 2 ] || { echo "FAIL: output over input ($out): exit $st"; fail=1; }
  grep -q "is the input file itself" "$tmp/err" || { echo "FAIL: output over input: reason"; cat "$tmp/err"; fail=1; }
done
[ "$(md5sum <"$tmp/keep.csv")" = "$sum" ] || { echo "FAIL: the input was changed"; fail=1; }

# -- ends the options: a file whose name begins with "-".
cp "$tmp/people.csv" "$tmp/-x.csv"
(cd "$tmp" && "$bin" load -- -x.csv >"$tmp/out" 2>"$tmp/err")
st=$?
[ "$st" = 0 ] && grep -q Ada "$tmp/out" || { echo "FAIL: -- then -x.csv: exit $st"; cat "$tmp/err"; fail=1; }
(cd "$tmp" && "$bin" load -x.csv >"$tmp/out" 2>"$tmp/err")
[ $? = 2 ] || { echo "FAIL: -x.csv without --: not a usage error"; fail=1; }

# Write errors name the system's reason.
if [ -w /dev/full ]; then
  run load "$tmp/people.csv" --output /dev/full
  [ $? = 1 ] && grep -q "No space left on device" "$tmp/err" \
    || { echo "FAIL: --output /dev/full: reason"; cat "$tmp/err"; fail=1; }
fi
run load "$tmp/people.csv" --output "$tmp/no/such/dir/out.jsonl"
[ $? = 1 ] && grep -q "No such file or directory" "$tmp/err" \
  || { echo "FAIL: --output into a missing folder: reason"; cat "$tmp/err"; fail=1; }

# The help: usage, the loader per extension, exit codes, where settings are;
# the user's commands before the developer programs. load --help is the same.
for args in "--help" "load --help"; do
  # shellcheck disable=SC2086
  run $args
  st=$?
  [ "$st" = 0 ] || { echo "FAIL: $args: exit $st"; fail=1; }
  for want in "norvane load FILE" ".pdf   community.document_loaders.norvane_pdf_loader" \
              ".docx  community.document_loaders.mixed_loaders.norvane_doc_mixed_loader" \
              "exit status:" "usage error" "Settings" "mode: single or elements"; do
    grep -qF -- "$want" "$tmp/out" || { echo "FAIL: $args lacks '$want'"; fail=1; }
  done
  user="$(grep -n "norvane modules" "$tmp/out" | head -1 | cut -d: -f1)"
  dev="$(grep -n "developer programs:" "$tmp/out" | cut -d: -f1)"
  [ -n "$user" ] && [ -n "$dev" ] && [ "$user" -lt "$dev" ] || { echo "FAIL: $args: order"; fail=1; }
done

# At a terminal the INFO lines are hidden unless asked for; warnings and the
# records' own output are unchanged.
if command -v script >/dev/null; then
  TERM=dumb script -qec "'$bin' load '$pdf' >'$tmp/out'" /dev/null >"$tmp/tty" 2>&1
  if grep -q "INFO" "$tmp/tty"; then echo "FAIL: INFO lines at a terminal"; cat "$tmp/tty"; fail=1; fi
  [ -s "$tmp/out" ] || { echo "FAIL: no records with a terminal"; fail=1; }
  NORVANE_LOG_LEVEL=info TERM=dumb script -qec "'$bin' load '$pdf' >'$tmp/out'" /dev/null >"$tmp/tty" 2>&1
  grep -q "INFO" "$tmp/tty" || { echo "FAIL: NORVANE_LOG_LEVEL=info shows no INFO line"; cat "$tmp/tty"; fail=1; }
fi

if [ "$fail" = 0 ]; then echo "norvane option values: all checks passed"; fi
exit "$fail"

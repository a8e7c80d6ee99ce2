#!/usr/bin/env bash
# Hostile inputs: a few kilobytes that claim gigabytes or minutes. Each row is
# loaded by `norvane load` and must end within 10 s and 1 GB of peak memory
# with the behaviour named in the row; `mutool draw -F stext` runs on the same
# PDFs as the peer (cut off at 10 s).
#   bench/hostile/run.sh [BUILD_DIR]   (default build/release; configured as a
#                                       Release build when not configured yet)
# Works on a sanitizer build too: bench/hostile/run.sh build/asan
# Needs python3 and mupdf-tools.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
. bench/common.sh
bench_build "$build" norvane layout_probe
bin="$build/norvane"
data="$build/bench-hostile-data"
mkdir -p "$data"
/usr/bin/python3 tests/fixtures/make_hostile_pdf.py "$data"
/usr/bin/python3 tests/fixtures/make_hostile_sheets.py "$data"
/usr/bin/python3 tests/fixtures/make_hostile_pictures.py "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
fail=0

# row NAME WANT_STATUS CHECK FILE [info]: runs norvane load under a 60 s
# cut-off and prints seconds, peak RSS, exit status, record count and the
# check's verdict; an "info" row (a picture within the limit, decoded and
# recognised as it should be) is measured, not held to 10 s and 1 GB.
# Options for the load come from $load_opts (load_opts="--module M" row ...).
row() {
  local name="$1" want="$2" check="$3" file="$4" info="${5:-}"
  # shellcheck disable=SC2086 # the options are words on purpose
  /usr/bin/time -f "%e %M" -o "$tmp/time" timeout 60 "$bin" load "$file" ${load_opts:-} >"$tmp/out" 2>"$tmp/err" </dev/null
  local st=$? secs kb records verdict=ok
  read -r secs kb < <(tail -n 1 "$tmp/time") 2>/dev/null || { secs=?; kb=0; }
  records=$(wc -l <"$tmp/out")
  [ "$st" = "$want" ] || verdict="exit $st, wanted $want"
  if [ "$verdict" = ok ] && ! eval "$check"; then verdict="check failed: $check"; fi
  [ -n "$info" ] || awk -v s="$secs" 'BEGIN { exit !(s + 0 < 10) }' || verdict="too slow"
  [ -n "$info" ] || [ "${kb:-0}" -lt 1048576 ] || verdict="too much memory"
  printf '%-26s %7ss %8.1f MB  exit %s  %4s records  %s\n' "$name" "$secs" "$(awk -v k="$kb" 'BEGIN{print k/1024}')" \
    "$st" "$records" "$verdict"
  [ "$verdict" = ok ] || { fail=1; head -c 600 "$tmp/err"; echo; }
}
peer() {
  /usr/bin/time -f "%e %M" -o "$tmp/ptime" timeout 10 mutool draw -q -F stext -o /dev/null "$1" >/dev/null 2>&1
  local st=$? secs kb
  read -r secs kb < <(tail -n 1 "$tmp/ptime") 2>/dev/null || { secs=?; kb=0; }
  [ "$st" = 124 ] && secs=">10"
  printf '  peer mutool stext         %7ss %8.1f MB\n' "$secs" "$(awk -v k="${kb:-0}" 'BEGIN{print k/1024}')"
}
has_text='grep -q "Page text survives" "$tmp/out"'
warned() { echo "grep -q \"$1\" \"\$tmp/err\""; }

echo "== PDF rows (norvane load; seconds, peak RSS)"
row "picture 30000x30000" 0 "$has_text && $(warned 'over the limit of')" "$data/huge_picture.pdf"; peer "$data/huge_picture.pdf"
row "picture 12000x12000 (info)" 0 "$has_text" "$data/large_picture.pdf" info; peer "$data/large_picture.pdf"
row "nested forms 10^8 glyphs" 0 "$has_text && $(warned 'more than 200000 characters')" "$data/nested_forms.pdf"; peer "$data/nested_forms.pdf"
row "nested forms 10^6 glyphs" 0 "$has_text && $(warned 'more than 200000 characters')" "$data/nested_forms_6.pdf"
row "/Count 10,000,000" 0 "$has_text" "$data/claimed_count.pdf"; peer "$data/claimed_count.pdf"
row "/Count 2^31-1" 0 "$has_text" "$data/claimed_count_max.pdf"
row "picture drawn 200 times" 0 "$has_text" "$data/repeated_picture.pdf"; peer "$data/repeated_picture.pdf"
row "picture 100,000 px wide" 0 "$has_text" "$data/wide_picture.pdf"
row "blank pages only" 0 '[ ! -s "$tmp/out" ]' "$data/blank_pages.pdf"
row "glyph at 10^7 points" 0 "$has_text" "$data/giant_glyph.pdf"; peer "$data/giant_glyph.pdf"

echo "== non-regular files"
mkfifo "$tmp/x.pdf" "$tmp/x.docx"
row "FIFO named x.pdf" 1 "grep -q 'is a FIFO' \"\$tmp/err\"" "$tmp/x.pdf"
row "FIFO named x.docx" 1 "grep -q 'is a FIFO' \"\$tmp/err\"" "$tmp/x.docx"
mkdir "$tmp/dir.pdf"
row "directory named dir.pdf" 1 "grep -q 'is a directory' \"\$tmp/err\"" "$tmp/dir.pdf"

echo "== .ppt whose <stem>_converted.pptx is a link to a directory"
mkdir -p "$tmp/deck" "$tmp/elsewhere"
printf 'legacy deck bytes' >"$tmp/deck/d.ppt"
ln -s "$tmp/elsewhere" "$tmp/deck/d_converted.pptx"
row "converted copy is a link" 1 "grep -q 'd_converted.pptx' \"\$tmp/err\" && [ -z \"\$(ls -A \"\$tmp/elsewhere\")\" ]" "$tmp/deck/d.ppt"

echo "== spreadsheets (one cell budget per workbook: $(( 20000000 )) cells, every road)"
refused() { echo "grep -q \"$1\" \"\$tmp/err\" && [ \$(wc -l <\"\$tmp/err\") -le 3 ]"; }
row "xlsx row 4294967295" 1 "$(refused 'outside rows 1 to 1048576')" "$data/row_4294967295.xlsx"
load_opts="--option trans_to_html=false" \
  row "  same, trans_to_html=false" 1 "$(refused 'outside rows 1 to 1048576')" "$data/row_4294967295.xlsx"
row "XFD on the first-sheet road" 1 "$(refused 'past the limit of 20000000 cells')" "$data/wide_fallback.xlsx"
row "text named .xlsx (CSV road)" 1 "$(refused 'passes the limit of 20000000 cells')" "$data/csv_named.xlsx"
row "8 sheets merged B2:XFD2" 1 "$(refused 'past the limit of 20000000 cells')" "$data/merged_8_sheets.xlsx"
load_opts="--option trans_to_html=false" \
  row "  same, trans_to_html=false" 0 '[ "$(wc -l <"$tmp/out")" = 8 ]' "$data/merged_8_sheets.xlsx"
row "sheet of 65,000,000 cells" 1 "$(refused 'more than 20000000 cells in the workbook')" "$data/cells_65m.xlsx"
row "shared string -1" 1 "$(refused 'cell B2: shared string -1 does not exist')" "$data/shared_minus_1.xlsx"
row "shared string 2^32" 1 "$(refused 'shared string 4294967296 does not exist')" "$data/shared_2_32.xlsx"

echo "== pictures (image loader)"
row "PNG 13300x13300" 0 '[ "$(wc -l <"$tmp/out")" = 1 ]' "$data/png_13300.png"
row "JPEG claiming 13000x13000" 0 '[ "$(wc -l <"$tmp/out")" = 1 ]' "$data/jpeg_claims_13000.jpg"
row "JPEG cut at half" 1 "$(warned 'the data stops before the end of the picture')" "$data/jpeg_truncated.jpg"

echo "== general OCR PDF loader"
load_opts="--module community.document_loaders.norvane_general_pdf_loader" \
  row "OCR loader: 8 pages 92 in" 0 '[ "$(wc -l <"$tmp/out")" = 8 ]' "$data/huge_pages.pdf"

echo "== pipeline PDF loader"
load_opts="--module community.document_loaders.pipeline_loader" \
  row "pipeline: 14,400-inch page" 0 "$has_text" "$data/huge_media_box.pdf"

echo "== layout_probe: symbolic links in the output folder"
probe="$build/layout_probe"
if [ -x "$probe" ]; then
  mkdir -p "$tmp/probe/in" "$tmp/probe/out/doc.pdf" "$tmp/probe/elsewhere"
  cp "$data/giant_glyph.pdf" "$tmp/probe/in/doc.pdf"
  printf 'victim' >"$tmp/probe/victim"
  ln -s "$tmp/probe/victim" "$tmp/probe/out/doc.pdf/page_1_temp.png"
  ln -s "$tmp/probe/victim" "$tmp/probe/out/doc.pdf/page_1_marked.png"
  LAYOUT_PROBE_DETECTOR=builtin LAYOUT_PROBE_INPUT_DIR="$tmp/probe/in" LAYOUT_PROBE_OUTPUT_DIR="$tmp/probe/out" \
    timeout 60 "$probe" >"$tmp/out" 2>"$tmp/err" </dev/null
  if [ "$(cat "$tmp/probe/victim")" = victim ] && [ -L "$tmp/probe/out/doc.pdf/page_1_temp.png" ] &&
     [ -L "$tmp/probe/out/doc.pdf/page_1_marked.png" ]; then
    echo "planted links                 kept, their target untouched  ok"
  else
    echo "planted links                 FOLLOWED or removed"; fail=1
  fi
  ln -s "$tmp/probe/elsewhere" "$tmp/probe/out-link"
  LAYOUT_PROBE_DETECTOR=builtin LAYOUT_PROBE_INPUT_DIR="$tmp/probe/in" LAYOUT_PROBE_OUTPUT_DIR="$tmp/probe/out-link" \
    timeout 60 "$probe" >"$tmp/out" 2>"$tmp/err" </dev/null
  st=$?
  if [ "$st" = 1 ] && grep -q "is a symbolic link" "$tmp/err" && [ -z "$(ls -A "$tmp/probe/elsewhere")" ]; then
    echo "output folder is a link       refused (exit 1)  ok"
  else
    echo "output folder is a link       exit $st, not refused"; fail=1
  fi
else
  echo "layout_probe not built: skipped"
fi

echo "== CSV rows"
/usr/bin/python3 bench/hostile/make_hostile_csv.py "$data"
row "CSV 30,000 columns" 0 '[ "$records" = 100 ] && grep -q "c29999: None" "$tmp/out"' "$data/wide_header.csv"
row "CSV 1 GB on one line" 1 "grep -q 'field larger than field limit (131072)' \"\$tmp/err\"" "$data/one_line_1g.csv"
row "CSV UTF-16BE, no mark" 0 '[ "$records" = 200 ] && grep -q "张三199" "$tmp/out"' "$data/utf16be.csv"

echo "== one very large text: a .docx run without spaces, CSV rows"
/usr/bin/python3 bench/hostile/make_hostile_big_inputs.py "$data"
# Kept: the text after the run arrives, and the run in chunks of 1000
# characters stepping 800 (at least 11,250 for 9,000,000 letters).
kept_run() { echo "grep -q 'Text after the run survives' \"\$tmp/out\" && [ \"\$records\" -ge $1 ]"; }
too_long='grep -q "a text of more than 10000000 bytes in one piece" "$tmp/err" && [ ! -s "$tmp/out" ]'
row "docx run of 9,000,000" 0 "$(kept_run 11250)" "$data/run_9m.docx"
row "docx runs of 2 x 9,000,000" 0 "$(kept_run 22500)" "$data/runs_2x9m.docx"
row "docx run of 10 MiB" 1 "$too_long" "$data/run_10m.docx"
row "docx run of 20 MiB" 1 "$too_long" "$data/run_20m.docx"
row "docx run of 300 MiB" 1 "$too_long" "$data/run_300m.docx"
row "CSV 10,000,000 rows" 0 '[ "$records" = 10000000 ] && tail -n 1 "$tmp/out" | grep -q "\"row\":9999999}"' \
  "$data/rows_10m.csv"
rm -f "$tmp/out"

[ "$fail" = 0 ] && echo "hostile inputs: all rows within 10 s and 1 GB" || echo "hostile inputs: FAILURES above"
exit "$fail"

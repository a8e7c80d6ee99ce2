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
bench_build "$build" norvane
bin="$build/norvane"
data="$build/bench-hostile-data"
mkdir -p "$data"
/usr/bin/python3 tests/fixtures/make_hostile_pdf.py "$data"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
fail=0

# row NAME WANT_STATUS CHECK FILE [info]: runs norvane load under a 60 s
# cut-off and prints seconds, peak RSS, exit status, record count and the
# check's verdict; an "info" row (a picture within the limit, decoded and
# recognised as it should be) is measured, not held to 10 s and 1 GB.
row() {
  local name="$1" want="$2" check="$3" file="$4" info="${5:-}"
  /usr/bin/time -f "%e %M" -o "$tmp/time" timeout 60 "$bin" load "$file" >"$tmp/out" 2>"$tmp/err" </dev/null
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

echo "== CSV rows"
/usr/bin/python3 bench/hostile/make_hostile_csv.py "$data"
row "CSV 30,000 columns" 0 '[ "$records" = 100 ] && grep -q "c29999: None" "$tmp/out"' "$data/wide_header.csv"
row "CSV 1 GB on one line" 1 "grep -q 'field larger than field limit (131072)' \"\$tmp/err\"" "$data/one_line_1g.csv"
row "CSV UTF-16BE, no mark" 0 '[ "$records" = 200 ] && grep -q "张三199" "$tmp/out"' "$data/utf16be.csv"

[ "$fail" = 0 ] && echo "hostile inputs: all rows within 10 s and 1 GB" || echo "hostile inputs: FAILURES above"
exit "$fail"

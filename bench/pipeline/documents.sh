#!/bin/bash
# The pipeline's PDF loader in text mode on real documents, against the
# structured PDF loader on the same cuts: share of the text layer the
# records hold (coverage), whole-process time and peak memory; then the
# table cells of debian-reference chapters 1-4 against the HTML rendering of
# the same chapters.
# Documents (Debian package in brackets), cut with `mutool merge`:
#   R manuals [r-doc-pdf]; debian-reference [debian-reference-en];
#   booktabs, listings, xcolor manuals [texlive-latex-recommended-doc];
#   ctex manual, lshort-zh-cn [texlive-lang-chinese]; btxdoc [texlive-base].
# Coverage: words of `mutool draw -F txt` (each CJK ideograph a word of its
# own), counted with their multiplicity, found in the records' page_content.
# Usage: bench/pipeline/documents.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: documents.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
# PREBUILT=1 measures the build as it stands (a build of an older tree).
[ -n "${PREBUILT:-}" ] || bench_build "$build" norvane
norvane=$(cd "$build" && pwd)/norvane
# nproc counts OMP_THREAD_LIMIT: the cores are read before it is set.
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
export OMP_THREAD_LIMIT=1 DEVICE_MODE=cpu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
R=/usr/share/R/doc/manual
T=/usr/share/doc/texlive-doc/latex
docs=(
  "R-intro|$R/R-intro.pdf|1-25"
  "R-exts|$R/R-exts.pdf|20-44"
  "R-admin|$R/R-admin.pdf|1-25"
  "R-data|$R/R-data.pdf|1-25"
  "R-lang|$R/R-lang.pdf|1-25"
  "debian-reference|/usr/share/debian-reference/debian-reference.en.pdf|29-53"
  "booktabs|$T/booktabs/booktabs.pdf|1-18"
  "listings|$T/listings/listings.pdf|20-44"
  "xcolor|$T/xcolor/xcolor.pdf|1-25"
  "ctex|$T/ctex/ctex.pdf|1-25"
  "lshort-zh-cn|$T/lshort-chinese/lshort-zh-cn.pdf|10-34"
  "btxdoc|/usr/share/doc/texlive-doc/bibtex/base/btxdoc.pdf|1-16"
)
coverage() {  # coverage CUT.pdf RECORDS.jsonl
  mutool draw -F txt -o - "$1" 2>/dev/null | python3 -c '
import collections, json, re, sys
tok = re.compile(r"[\u3400-\u9fff]|[^\W\u3400-\u9fff]+")
want = collections.Counter(tok.findall(sys.stdin.read().lower()))
got = collections.Counter()
for line in open(sys.argv[1], encoding="utf-8"):
    got.update(tok.findall(json.loads(line).get("page_content", "").lower()))
n = sum(want.values())
print("%.3f" % (sum(min(c, got[w]) for w, c in want.items()) / max(1, n)))
' "$2"
}
timed() {  # timed OUT LOG CMD...: wall seconds and peak KiB
  /usr/bin/time -f '%e %M' -o "$work/time" "${@:3}" >"$1" 2>"$2" || true
  tail -1 "$work/time"
}
printf '%-18s %5s | %8s %7s %6s | %8s %7s %6s | %6s %s\n' document pages struct_s MiB cover pipe_s MiB cover ratio records
for d in "${docs[@]}"; do
  IFS='|' read -r name src pages <<<"$d"
  [ -f "$src" ] || { echo "$name: $src missing"; continue; }
  cut="$work/$name.pdf"
  mutool merge -o "$cut" "$src" "$pages" 2>/dev/null
  n=$(mutool info "$cut" 2>/dev/null | sed -n 's/^Pages: //p')
  read -r ss sk < <(timed "$work/$name.struct.jsonl" "$work/$name.struct.log" "$norvane" load "$cut")
  read -r ps pk < <(timed "$work/$name.pipe.jsonl" "$work/$name.pipe.log" "$norvane" load "$cut" \
    --module community.document_loaders.pipeline_loader)
  sc=$(coverage "$cut" "$work/$name.struct.jsonl")
  pc=$(coverage "$cut" "$work/$name.pipe.jsonl")
  empty=$(python3 -c '
import json, sys
n = e = 0
for line in open(sys.argv[1], encoding="utf-8"):
    m = json.loads(line)["metadata"]; n += 1
    e += not m.get("doc_content", "").strip() and not m.get("image")
print("%d (%d empty)" % (n, e))' "$work/$name.pipe.jsonl")
  printf '%-18s %5s | %8.2f %7.0f %6s | %8.2f %7.0f %6s | %6.1f %s\n' "$name" "$n" "$ss" "$((sk / 1024))" "$sc" \
    "$ps" "$((pk / 1024))" "$pc" "$(awk -v a="$ps" -v b="$ss" 'BEGIN { print a / b }')" "$empty"
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP"; cp "$cut" "$work/$name".*.jsonl "$work/$name".*.log "$KEEP/"; fi
done
# Chapters of debian-reference and their pages in the PDF; each against the
# HTML rendering of the same chapter.
for chapter in "1 29-64" "2 65-103" "3 104-113" "4 114-123"; do
  read -r c pages <<<"$chapter"
  cut="$work/debian-reference-ch$c.pdf"
  mutool merge -o "$cut" /usr/share/debian-reference/debian-reference.en.pdf "$pages" 2>/dev/null
  "$norvane" load "$cut" >"$work/ch$c.struct.jsonl" 2>/dev/null || true
  "$norvane" load "$cut" --module community.document_loaders.pipeline_loader >"$work/ch$c.pipe.jsonl" 2>/dev/null || true
  echo "debian-reference chapter $c (pages $pages), tables against ch0$c.en.html:"
  python3 "$here/tables.py" "/usr/share/debian-reference/ch0$c.en.html" "$work/ch$c.struct.jsonl" "$work/ch$c.pipe.jsonl" |
    sed "s|$work/||"
done

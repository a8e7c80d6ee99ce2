#!/bin/bash
# The pipeline's PDF loader (norvane load --module
# community.document_loaders.pipeline_loader):
#  1. text-layer mode on a generated TEXT_PAGES-page PDF: seconds per page, the
#     share of each stage (from the loader's "pipeline stages" log line) and the
#     peak memory; peer: `tesseract` full-page OCR of PEER_PAGES of the same
#     pages rendered at 200 dpi (`mutool draw`), one after another;
#  2. scanned mode on SCAN_PAGES of those pages rendered to pictures: on one
#     core (taskset -c 0) and on all cores;
#  3. peak memory of text-layer mode on a MEM_PAGES-page PDF.
# Usage: bench/pipeline/loader.sh BUILD_DIR [TEXT_PAGES [SCAN_PAGES [MEM_PAGES [PEER_PAGES]]]]
# (defaults 100 8 200 5). OMP_THREAD_LIMIT=1 for every OCR engine, ours and
# the peer's, so that cores are counted by our worker team alone.
set -euo pipefail
build=${1:?usage: loader.sh BUILD_DIR [TEXT_PAGES [SCAN_PAGES [MEM_PAGES [PEER_PAGES]]]]}
text_pages=${2:-100}
scan_pages=${3:-8}
mem_pages=${4:-200}
peer_pages=${5:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" norvane
cores=$(nproc)
export OMP_THREAD_LIMIT=1 DEVICE_MODE=cpu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
norvane=$(cd "$build" && pwd)/norvane
pipe=("$norvane" load --module community.document_loaders.pipeline_loader)
timed() {  # timed LOG CMD...: wall seconds and peak KiB of CMD
  /usr/bin/time -f '%e %M' -o "$work/time" "${@:2}" >"$work/out.jsonl" 2>"$1"
  cat "$work/time"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $cores cores"

/usr/bin/python3 "$here/make_text_pdf.py" "$text_pages" "$work/text.pdf"
read -r secs kib < <(timed "$work/text.log" "${pipe[@]}" "$work/text.pdf")
stages=$(grep -o 'pipeline stages: .*' "$work/text.log" || true)
cover=$(mutool draw -F txt -o - "$work/text.pdf" 2>/dev/null | /usr/bin/python3 -c '
import collections, json, re, sys
want = collections.Counter(re.findall(r"\w+", sys.stdin.read().lower()))
got = collections.Counter()
heads = set()
for line in open(sys.argv[1]):
    m = json.loads(line)["metadata"]
    got.update(re.findall(r"\w+", m["doc_content"].lower()))
    heads.update(m["path"])
for h in heads:
    got.update(re.findall(r"\w+", h.lower()))
n = sum(want.values())
print("%.2f%% of %d source words" % (100.0 * sum(min(c, got[w]) for w, c in want.items()) / max(1, n), n))
' "$work/out.jsonl")
awk -v p="$text_pages" -v s="$secs" -v k="$kib" -v c="$cover" \
  'BEGIN { printf "text mode: %d pages in %.1f s = %.2f s/page, peak %.0f MiB; records hold %s\n", p, s, s / p, k / 1024, c }'
echo "  $stages"

mkdir -p "$work/png"
mutool draw -q -r 200 -o "$work/png/p%03d.png" "$work/text.pdf" "1-$peer_pages"
start=$(date +%s%N)
for f in "$work"/png/p*.png; do tesseract "$f" - >/dev/null 2>&1; done
peer=$(( ($(date +%s%N) - start) / 1000000 ))
awk -v ms="$peer" -v n="$peer_pages" -v s="$secs" -v p="$text_pages" \
  'BEGIN { t = ms / 1000 / n; o = s / p; printf "peer tesseract full-page OCR at 200 dpi: %.2f s/page; text mode is %.1fx faster\n", t, t / o }'

# Scanned copy: the pages as 150-dpi pictures, one per page.
mutool draw -q -r 150 -o "$work/png/s%03d.png" "$work/text.pdf" "1-$scan_pages"
for f in "$work"/png/s*.png; do
  printf '%%%%MediaBox 0 0 595 842\n%%%%Image Im0 %s\nq 595 0 0 842 0 0 cm /Im0 Do Q\n' "$f" >"${f%.png}.txt"
done
mutool create -o "$work/scan.pdf" "$work"/png/s*.txt >/dev/null
read -r one _ < <(timed "$work/scan1.log" taskset -c 0 "${pipe[@]}" "$work/scan.pdf")
read -r all kib_scan < <(timed "$work/scanall.log" "${pipe[@]}" "$work/scan.pdf")
grep -q 'parse mode ocr' "$work/scanall.log" || echo "  (warning: the scanned copy was not read in ocr mode)"
awk -v n="$scan_pages" -v a="$one" -v b="$all" -v c="$cores" -v k="$kib_scan" \
  'BEGIN { printf "scanned mode: %d pages: 1 core %.1f s (%.2f s/page), %d cores %.1f s (%.2f s/page): %.1fx; peak %.0f MiB\n", n, a, a / n, c, b, b / n, a / b, k / 1024 }'

if [ "$mem_pages" -gt 0 ]; then
  /usr/bin/python3 "$here/make_text_pdf.py" "$mem_pages" "$work/mem.pdf"
  read -r secs_m kib_m < <(timed "$work/mem.log" "${pipe[@]}" "$work/mem.pdf")
  awk -v p="$mem_pages" -v s="$secs_m" -v k="$kib_m" \
    'BEGIN { printf "memory: %d-page text PDF: peak %.0f MiB (%.1f s)\n", p, k / 1024, s }'
fi

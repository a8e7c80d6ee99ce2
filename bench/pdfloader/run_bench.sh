#!/usr/bin/env bash
# Structured PDF loader benchmark: construction + load() per file (picture OCR
# timed apart), against layout analysis alone by pdfminer.six
# (extract_pages, line_margin=0.1) and `mutool draw -F stext`; seconds per page
# at 10, 100 and 1,000 pages; peak memory at 500 pages; the 2,000-page run.
#   bench/pdfloader/run_bench.sh [BUILD_DIR]   (default build/release)
# Needs python3-reportlab, python3-pdfminer and mupdf-tools (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
. bench/common.sh
bench_build "$build" bench_pdfloader
bench="$build/bench/bench_pdfloader"
data="$build/bench-pdfloader-data"
[ -f "$data/text_2000.pdf" ] || /usr/bin/python3 bench/pdfloader/make_bench_pdf.py "$data"

pdfminer() {
  /usr/bin/python3 - "$1" <<'PY'
import sys, time
from pdfminer.high_level import extract_pages
from pdfminer.layout import LAParams
t = time.perf_counter()
for _ in extract_pages(sys.argv[1], laparams=LAParams(line_margin=0.1)):
    pass
print("%.4f" % (time.perf_counter() - t))
PY
}
mutool_stext() {
  /usr/bin/python3 - "$1" <<'PY'
import subprocess, sys, time
t = time.perf_counter()
subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", sys.argv[1]],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
print("%.4f" % (time.perf_counter() - t))
PY
}
ratio() { /usr/bin/python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

echo "== construction + load() (OCR excluded), best of 3"
for f in text_10 text_100 text_1000 book_100; do
  line=$("$bench" "$data/$f.pdf")
  ours=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$line")
  echo "$line"
  if [ "$f" = text_100 ] || [ "$f" = book_100 ]; then
    pm=$(pdfminer "$data/$f.pdf"); mu=$(mutool_stext "$data/$f.pdf")
    echo "  pdfminer ${pm}s ($(ratio "$pm" "$ours")x ours)  mutool stext ${mu}s (ours $(ratio "$ours" "$mu")x of it)"
  fi
done

echo "== picture OCR, timed apart (report fixture, two pictures)"
"$bench" --runs 1 tests/fixtures/pdfloader/report.pdf
"$bench" --runs 1 --ocr tests/fixtures/pdfloader/report.pdf

echo "== peak memory, 500 pages"
/usr/bin/time -f "peak RSS %M KB" "$bench" --runs 1 "$data/text_500.pdf"

echo "== 2,000 pages (must finish)"
timeout 600 "$bench" --runs 1 "$data/text_2000.pdf"

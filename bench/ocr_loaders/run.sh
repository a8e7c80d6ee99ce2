#!/bin/bash
# OCR-backed loaders benchmark:
#  - a 16-page scan (150 dpi) through the general PDF loader, one page after
#    another against all cores;
#  - character accuracy of English and Chinese text PDFs rendered to
#    image-only PDFs at 150 and 300 dpi, with the tesseract program on the
#    300 dpi page pictures as the peer (same language pack and options);
#  - a 30,000 x 30,000 PNG opened by the image loader: peak memory.
# Usage: bench/ocr_loaders/run.sh BUILD_DIR [PAGES]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [PAGES]}
pages=${2:-16}
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" bench_ocr_loaders
bench="$build/bench/bench_ocr_loaders"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$bench" speed "$pages"
"$bench" accuracy "$work"
for lang in english chinese; do
  # The pictures carry no resolution: without --dpi the program assumes 70
  # and spent over ten minutes on the English page. One OpenMP thread keeps
  # its teams from spinning on a busy machine.
  OMP_THREAD_LIMIT=1 timeout 120 tesseract "$work/$lang-300-0.png" "$work/$lang-peer" \
    -l chi_sim --oem 1 --psm 3 --dpi 300 >/dev/null 2>&1 || echo "tesseract program failed on $lang" >&2
  printf '%-8s 300 dpi: tesseract program %s%%\n' "$lang" "$("$bench" score "$work/$lang.txt" "$work/$lang-peer.txt")"
done
"$bench" huge "$work" 30000

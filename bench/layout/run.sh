#!/usr/bin/env bash
# Layout analysis agreement: the layout layer's elements against pdfminer.six's
# text boxes (line_margin 0.1, char_margin 2.0, word_margin 0.1, line_overlap
# 0.5, boxes_flow 0.5) on the test fixtures and on Debian documentation PDFs.
#   bench/layout/run.sh [BUILD_DIR] [MAX_PAGES]   (defaults build/release, 40)
# Needs python3-pdfminer; documents come from r-doc-pdf,
# texlive-lang-chinese and texlive-publishers-doc (those not installed are skipped).
# The last two are two-column papers with full-width figures and tables.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
pages="${2:-40}"
. bench/common.sh
bench_build "$build" bench_layout_boxes
docs=()
for f in tests/fixtures/pdf/fonts.pdf tests/fixtures/pdf/structured.pdf tests/fixtures/pdf/tables.pdf \
         tests/fixtures/pdfloader/*.pdf tests/fixtures/sectiongraph/*.pdf \
         /usr/share/R/doc/manual/R-intro.pdf \
         /usr/share/R/doc/manual/R-admin.pdf \
         /usr/share/texlive/texmf-dist/doc/latex/ctex/ctex.pdf \
         /usr/share/texlive/texmf-dist/doc/latex/lshort-chinese/lshort-zh-cn.pdf \
         /usr/share/texlive/texmf-dist/doc/latex/acmart/samples/sample-sigconf.pdf \
         /usr/share/texlive/texmf-dist/doc/latex/acmart/acmguide.pdf \
         /usr/share/texlive/texmf-dist/doc/latex/acmart/samples/sample-sigplan.pdf \
         /usr/share/texlive/texmf-dist/doc/latex/elsarticle/elstest-5p.pdf; do
  [ -f "$f" ] && docs+=("$f")
done
uptime
/usr/bin/python3 bench/layout/compare.py "$build/bench/bench_layout_boxes" "$pages" "${docs[@]}"

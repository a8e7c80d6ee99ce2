#!/usr/bin/env bash
# Layout analysis agreement: the layout layer's elements against pdfminer.six's
# text boxes (line_margin 0.1, char_margin 2.0, word_margin 0.1, line_overlap
# 0.5, boxes_flow 0.5) on the test fixtures and on Debian documentation PDFs.
#   bench/layout/run.sh [BUILD_DIR] [MAX_PAGES]   (defaults build/release, 40)
# Needs python3-pdfminer; documents come from r-doc-pdf,
# texlive-lang-chinese and texlive-publishers-doc (those not installed are skipped).
# The last two are two-column papers with full-width figures and tables.
# Then, without taking the peer's order as right: our order against the order
# TeX draws the text in, on two-column papers (acmart samples, elsarticle,
# REVTeX guides from texlive-publishers-doc) and on one-column TeX documents.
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
t=/usr/share/texlive/texmf-dist/doc/latex
drawn=()
for f in $t/acmart/samples/sample-{sigconf,sigplan,acmtog,authordraft,sigconf-i13n,xelatex,lualatex}.pdf \
         $t/elsarticle/elstest-{5p,3pd}.pdf $t/revtex/aip/aipguide4-2.pdf $t/revtex/aps/apsguide4-2.pdf \
         $t/revtex/auguide/summary4-2.pdf \
         $t/acmart/samples/sample-acmsmall.pdf $t/acmart/acmguide.pdf $t/elsarticle/elstest-1p.pdf \
         $t/cje/cjeguide.pdf /usr/share/R/doc/manual/R-intro.pdf /usr/share/R/doc/manual/R-admin.pdf; do
  [ -f "$f" ] && drawn+=("$f")
done
echo
/usr/bin/python3 bench/layout/compare.py --drawn "$build/bench/bench_layout_boxes" "$pages" "${drawn[@]}"

#!/bin/bash
# Writes the documents bench/pdfloader/words.py is measured on for other
# scripts and turned pages into OUT_DIR, and prints their paths:
#  - Arabic, Persian, Hebrew and Korean manuals (texlive-lang-arabic,
#    texlive-lang-other, texlive-lang-korean), the long ones cut to 30 pages;
#  - Debian manuals turned by /Rotate 90, 180 and 270 (qpdf);
#  - a LaTeX page with a table set turned a quarter on an upright page.
# Usage: bench/pdfloader/make_scripts_set.sh OUT_DIR
#   then: bench/pdfloader/words.py NORVANE --pipeline $(make_scripts_set.sh OUT_DIR)
set -euo pipefail
out=${1:?usage: make_scripts_set.sh OUT_DIR}
mkdir -p "$out"
doc=/usr/share/doc/texlive-doc
whole=(
  "$doc/latex/arabi/samplebook.pdf" "$doc/lualatex/arabluatex/samples/al-Jahiz.pdf"
  "$doc/xelatex/arabic-book/arabic-book.pdf" "$doc/latex/hvarabic/hvarabic.pdf"
  "$doc/bibtex/alpha-persian/alpha-persian-p.userguide.pdf" "$doc/xelatex/persian-bib/Persian-bib-userguide.pdf"
  "$doc/latex/cjhebrew/cjhebrew.pdf" "$doc/latex/kotex-oblivoir/oblivoir-simpledoc.pdf"
)
for f in "${whole[@]}"; do echo "$f"; done
cut() {  # cut SOURCE NAME: the first 30 pages
  qpdf "$1" --pages "$1" 1-30 -- "$out/$2" && echo "$out/$2"
}
cut "$doc/latex/lshort-persian/lshort.pdf" lshort-persian-30.pdf
cut "$doc/generic/babel-hebrew/hebrew.pdf" babel-hebrew-30.pdf
cut "$doc/latex/lshort-korean/lshort-ko.pdf" lshort-ko-30.pdf
cut "$doc/latex/kotex-utf/kotex-utf-doc.pdf" kotex-utf-doc-30.pdf
turn() {  # turn SOURCE ANGLE NAME: 12 pages turned
  qpdf "$1" --pages "$1" 1-12 -- --rotate="+$2:1-z" "$out/$3" && echo "$out/$3"
}
turn /usr/share/R/doc/manual/R-FAQ.pdf 90 rot90-R-FAQ.pdf
turn /usr/share/doc/libtasn1-doc/libtasn1.pdf 180 rot180-libtasn1.pdf
turn "$doc/etex/base/etex_man.pdf" 270 rot270-etex_man.pdf
here=$(cd "$(dirname "$0")" && pwd)
(cd "$out" && pdflatex -interaction=batchmode "$here/landscape_table.tex" >/dev/null 2>&1) || true
[ -s "$out/landscape_table.pdf" ] && echo "$out/landscape_table.pdf"

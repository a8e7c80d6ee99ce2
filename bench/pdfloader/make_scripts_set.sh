#!/bin/bash
# Writes the documents bench/pdfloader/words.py is measured on for other
# scripts and turned pages into OUT_DIR, and prints their paths:
#  - Arabic, Persian, Hebrew and Korean manuals (texlive-lang-arabic,
#    texlive-lang-other, texlive-lang-korean), the long ones cut to 30 pages;
#  - Debian manuals turned by /Rotate 90, 180 and 270 (qpdf);
#  - a LaTeX page with a table set turned a quarter on an upright page;
#  - Greek, Ukrainian, Bengali, Thai, Vietnamese, Japanese and Chinese TeX
#    documents (texlive-lang-cyrillic and the texlive-*-doc packages);
#  - office-suite PDFs of the system's translated messages in ten scripts
#    (make_office_scripts.py), three of them turned by qpdf.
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
  qpdf --warning-exit-0 "$1" --pages "$1" 1-30 -- "$out/$2" && echo "$out/$2"
}
cut "$doc/latex/lshort-persian/lshort.pdf" lshort-persian-30.pdf
cut "$doc/generic/babel-hebrew/hebrew.pdf" babel-hebrew-30.pdf
cut "$doc/latex/lshort-korean/lshort-ko.pdf" lshort-ko-30.pdf
cut "$doc/latex/kotex-utf/kotex-utf-doc.pdf" kotex-utf-doc-30.pdf
more=(
  "$doc/latex/europecv/examples/greek-utf8.pdf" "$doc/latex/latexbangla/latexbangla.pdf"
  "$doc/latex/polyglossia/example-thai.pdf" "$doc/generic/vntex/vntex-man.pdf"
  "$doc/latex/polyglossia/example-japanese.pdf" "$doc/latex/ctex-faq/ctex-faq.pdf"
)
for f in "${more[@]}"; do [ -s "$f" ] && echo "$f"; done
[ -s "$doc/latex/lshort-ukr/lshort-ukr.pdf" ] && cut "$doc/latex/lshort-ukr/lshort-ukr.pdf" lshort-ukr-30.pdf
cut "$doc/latex/lshort-thai/lsh132.pdf" lshort-thai-30.pdf
cut "$doc/latex/lshort-vietnamese/lshort-vi.pdf" lshort-vi-30.pdf
turn() {  # turn SOURCE ANGLE NAME: up to 12 pages turned
  local n; n=$(qpdf --show-npages "$1"); [ "$n" -gt 12 ] && n=12
  qpdf --warning-exit-0 "$1" --pages "$1" "1-$n" -- --rotate="+$2:1-z" "$out/$3" && echo "$out/$3"
}
turn /usr/share/R/doc/manual/R-FAQ.pdf 90 rot90-R-FAQ.pdf
turn /usr/share/doc/libtasn1-doc/libtasn1.pdf 180 rot180-libtasn1.pdf
turn "$doc/etex/base/etex_man.pdf" 270 rot270-etex_man.pdf
here=$(cd "$(dirname "$0")" && pwd)
"$here/make_office_scripts.py" "$out"
turn "$out/office-ar.pdf" 90 rot90-office-ar.pdf
turn "$out/office-he.pdf" 180 rot180-office-he.pdf
turn "$out/office-ja.pdf" 270 rot270-office-ja.pdf
(cd "$out" && pdflatex -interaction=batchmode "$here/landscape_table.tex" >/dev/null 2>&1) || true
[ -s "$out/landscape_table.pdf" ] && echo "$out/landscape_table.pdf"

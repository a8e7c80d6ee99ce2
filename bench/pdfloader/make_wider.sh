#!/bin/bash
# Makes the PDFs of bench/pdfloader/coverage_files.txt that no Debian package
# ships as a plain PDF: real documents written elsewhere, set by producers
# other than TeX. Needs groff, ghostscript, chromium, libreoffice-writer-nogui,
# libreoffice-calc-nogui, tesseract-ocr, mupdf-tools (scripts/install-deps.sh
# with NORVANE_BENCH_DOCS=1).
#
#     bench/pdfloader/make_wider.sh [OUTDIR]      (default build/wider)
#
# What each file is:
#   groff-*.pdf        groff's own PDFs (gropdf, pdfmom), shipped gzipped
#   gropdf-bash.pdf    the bash manual page set by gropdf
#   gs-*.pdf           groff's PostScript manuals through Ghostscript's ps2pdf
#   chromium-*.pdf     Debian Reference chapters printed by the browser
#   lo-*.pdf           LibreOffice's PDF export of an HTML chapter, a text
#                      document, a licence and a spreadsheet
#   ocr-*.pdf          R-intro pages as 200-dpi scans with the OCR engine's
#                      invisible text layer over them
set -euo pipefail
out=${1:-build/wider}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

groff_doc=/usr/share/doc/groff-base
for f in "$groff_doc"/pdf/*.pdf.gz "$groff_doc"/examples/mom/*.pdf.gz; do
  name=$(basename "$f" .pdf.gz)
  [ "$name" = penguin ] && continue  # a picture, no text
  gunzip -c "$f" > "$out/groff-$name.pdf"
done

zcat /usr/share/man/man1/bash.1.gz | groff -Tpdf -man -P-pa4 > "$out/gropdf-bash.pdf" 2>/dev/null
for m in meref pic; do
  zcat "$groff_doc/$m.ps.gz" > "$work/$m.ps"
  ps2pdf "$work/$m.ps" "$out/gs-$m.pdf"
done

ref=/usr/share/debian-reference
for ch in ch01 ch02 ch05; do
  chromium --headless --no-sandbox --disable-gpu --no-pdf-header-footer \
    --user-data-dir="$work/chromium" \
    --print-to-pdf="$out/chromium-debref-$ch.pdf" "file://$ref/$ch.en.html" 2>/dev/null
done

# A private profile: a shared one blocks when another conversion runs.
lo() { soffice -env:UserInstallation="file://$work/lo" --headless --convert-to "$1" --outdir "$work" "$2" >/dev/null 2>&1; }
lo pdf:writer_web_pdf_Export "$ref/ch04.en.html" && mv "$work/ch04.en.pdf" "$out/lo-debref-ch04.pdf"
lo pdf /usr/lib/libreoffice/share/template/common/internal/idxexample.odt && mv "$work/idxexample.pdf" "$out/lo-idxexample.pdf"
cp /usr/share/common-licenses/GPL-3 "$work/GPL-3.txt"
lo pdf:writer_pdf_Export "$work/GPL-3.txt" && mv "$work/GPL-3.pdf" "$out/lo-gpl3.pdf"
lo pdf /usr/lib/libreoffice/program/opencl/cl-test.ods && mv "$work/cl-test.pdf" "$out/lo-cl-test.pdf"

: > "$work/pages.txt"
for p in 10 11 12 13; do
  mutool draw -q -r 200 -c gray -o "$work/page$p.png" /usr/share/R/doc/manual/R-intro.pdf "$p"
  echo "$work/page$p.png" >> "$work/pages.txt"
done
tesseract "$work/pages.txt" "$work/ocr" -l eng pdf >/dev/null 2>&1
mv "$work/ocr.pdf" "$out/ocr-R-intro-p10-13.pdf"

ls -1 "$out"

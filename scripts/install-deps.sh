#!/usr/bin/env bash
# Installs the Debian packages (and pinned npm data) this project builds, tests
# and runs with. Idempotent: only what is missing is installed.
#   scripts/install-deps.sh            build + runtime + test packages
#   NORVANE_SKIP_OPTIONAL=1 ...        leave out the large optional tools
#                                      (office suite, browser, benchmark peers)
#   NORVANE_BENCH_DOCS=1 ...           also the documentation packages whose
#                                      PDFs the benchmarks read (large; the
#                                      tests never need them)
set -euo pipefail

# Build toolchain and libraries the code links against.
REQUIRED=(
  build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
  libmupdf-dev mupdf-tools libopenjp2-7-dev libjbig2dec0-dev libharfbuzz-dev
  libfreetype-dev libgumbo-dev libmujs-dev libjpeg-dev zlib1g-dev
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-eng
  tesseract-ocr-chi-tra tesseract-ocr-kor tesseract-ocr-jpn
  libopencv-dev libpng-dev libgeos-dev libxml2-dev libzip-dev nlohmann-json3-dev
  libyaml-cpp-dev libcurl4-openssl-dev libpcre2-dev libicu-dev
  libfmt-dev libcpp-httplib-dev libssl-dev
  clang libclang-rt-14-dev
  ca-certificates curl
  libsimdjson-dev libfreexl-dev libuchardet-dev liblzma-dev
)
# Real components used by tests that skip themselves when they are absent
# (a CJK font, small and covering simplified Chinese, for the office suite:
# without one a Chinese document converts to boxes of one repeated glyph),
# and tools the fixture generators run (t1asm assembles a Type 1 font; groff
# sets a manual page as a PDF).
OPTIONAL=(
  libreoffice-writer-nogui libreoffice-impress-nogui libreoffice-calc-nogui chromium
  fonts-wqy-microhei
  python3-docx python3-reportlab python3-pdfminer python3-openpyxl python3-pandas unzip
  python3-fitz
  t1utils groff
)
# Real documents for bench/process, bench/layout, bench/pdfloader and
# bench/formula: the R manuals, the Debian reference, the Chinese LaTeX primer,
# a thesis tutorial with captioned pictures, journal samples and package
# manuals with displayed mathematics; the latex program the formula benchmark
# compiles with (and tests/fixtures/make_formula.sh sets its fixture with);
# groff and Ghostscript, whose manuals bench/pdfloader/make_wider.sh sets,
# PDFs made by ReportLab and FOP; Arabic, Persian, Hebrew and Korean manuals
# and pdftotext, which bench/pdfloader/words.py compares against (checking it
# with python3-pdfminer, above, and mutool); package manuals and slides full
# of drawn tables, boxes and diagrams, on which bench/pdfloader/tables.py
# counts table records.
BENCH_DOCS=(r-doc-pdf debian-reference-en texlive-lang-chinese texlive-publishers-doc texlive-latex-recommended-doc texlive-latex-base
  groff ghostscript python-reportlab-doc fop-doc texlive-lang-arabic texlive-lang-other texlive-lang-korean
  poppler-utils qpdf texlive-latex-extra-doc texlive-pictures-doc)

want=("${REQUIRED[@]}")
if [ "${NORVANE_SKIP_OPTIONAL:-0}" != "1" ]; then want+=("${OPTIONAL[@]}"); fi
if [ "${NORVANE_BENCH_DOCS:-0}" = "1" ]; then want+=("${BENCH_DOCS[@]}"); fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The machine may carry Node.js from elsewhere (with its own npm); only when no
# npm is on the path do Debian's packages supply both.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}" >&2
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
for extra in "$here"/install.d/*.sh; do
  [ -e "$extra" ] || continue
  bash "$extra"
done

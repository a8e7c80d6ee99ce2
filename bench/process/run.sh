#!/usr/bin/env bash
# Whole-process benchmark: `norvane --help` and `norvane modules`; `norvane
# load FILE --output /dev/null` on real documents from Debian documentation
# packages, a generated 2,000-page PDF and two Word documents, each side by
# side with its peers (`mutool draw -F stext`, PyMuPDF `get_text('dict')`,
# pdfminer.six layout analysis, python-docx), median of alternating runs, wall
# time and peak memory. Prints a markdown table for the README.
#   bench/process/run.sh [BUILD_DIR] [--runs N] [--only CASE,...]
# BUILD_DIR defaults to build/test (the build of scripts/test.sh), else build;
# an unconfigured directory becomes a Release build (bench/common.sh).
# Documents: r-doc-pdf, debian-reference-en, texlive-lang-chinese,
# texlive-publishers-doc; peers:
# mupdf-tools, python3-fitz, python3-pdfminer, python3-docx. All installed by
#   NORVANE_BENCH_DOCS=1 bash scripts/install-deps.sh
# A missing document or peer is reported and its cell left empty.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
case "${1:-}" in -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
build=""
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
if [ -z "$build" ]; then
  if [ -f build/test/build.ninja ] || [ -f build/test/Makefile ]; then build=build/test; else build=build; fi
fi
. bench/common.sh
bench_build "$build" norvane bench_pdfloader
exec /usr/bin/python3 "$root/bench/process/run.py" --build "$build" "$@"

#!/usr/bin/env bash
# Display formulas of the pipeline's text-layer formula models on TeX-made
# Debian documents: recall against display lines counted by eye
# (bench/formula/pages.json) and the share of the found formulas' LaTeX that
# the latex program (texlive-latex-base) compiles.
#   bench/formula/run.sh [BUILD_DIR] [--show N]   (default build/release)
# Documents come from texlive-publishers-doc, texlive-lang-chinese,
# texlive-latex-recommended-doc and r-doc-pdf; missing ones are skipped.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
shift || true
. bench/common.sh
bench_build "$build" bench_formulas
command -v latex >/dev/null || { echo "latex not installed (texlive-latex-base)" >&2; exit 1; }
uptime
/usr/bin/python3 bench/formula/measure.py "$build/bench/bench_formulas" bench/formula/pages.json "$@"

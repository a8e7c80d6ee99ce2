#!/usr/bin/env bash
# Client handbook loader against the structured PDF loader on the same
# generated 100-page Chinese handbook (tests/fixtures/make_handbook.py), best
# of 3 runs each, in one process.
#   bench/handbook/run_bench.sh [BUILD_DIR]   (default build/release)
# Needs python3-reportlab (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
. bench/common.sh
bench_build "$build" bench_handbook
data="$build/bench-handbook-data"
mkdir -p "$data"
[ -f "$data/handbook_100.pdf" ] || /usr/bin/python3 tests/fixtures/make_handbook.py --pages 100 "$data/handbook_100.pdf"
"$build/bench/bench_handbook" "$data/handbook_100.pdf"

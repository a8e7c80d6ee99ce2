#!/usr/bin/env bash
# Client handbook loader against the structured PDF loader on the same
# generated 100-page Chinese handbook (tests/fixtures/make_handbook.py), best
# of 3 runs each, in one process.
#   bench/handbook/run_bench.sh [BUILD_DIR]   (default build/release)
# Needs python3-reportlab (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_handbook -j3 >/dev/null
data="$build/bench-handbook-data"
mkdir -p "$data"
[ -f "$data/handbook_100.pdf" ] || /usr/bin/python3 tests/fixtures/make_handbook.py --pages 100 "$data/handbook_100.pdf"
"$build/bench/bench_handbook" "$data/handbook_100.pdf"

#!/usr/bin/env bash
# Builds the structured PDF loader's libFuzzer target with clang (AddressSanitizer
# on) and runs it for a bounded time on a corpus seeded with the loader's
# fixtures. Not part of CI.
#   fuzz/run_pdfloader_fuzz.sh [SECONDS]   (default 120)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-120}"
build=build-fuzz-pdfloader
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_BUILD_TESTS=OFF \
  -DNORVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" >/dev/null
cmake --build "$build" --target fuzz_pdfloader -j4
corpus="$build/corpus-pdfloader"
mkdir -p "$corpus"
cp tests/fixtures/pdfloader/*.pdf tests/fixtures/hostile/*.pdf "$corpus/"
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
  "$build/fuzz_pdfloader" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -max_len=200000 "$corpus"

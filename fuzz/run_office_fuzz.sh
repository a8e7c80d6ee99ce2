#!/usr/bin/env bash
# Builds the Word and deck loaders' libFuzzer targets with clang
# (AddressSanitizer on) and runs each for a bounded time on a corpus seeded
# with the loaders' fixtures. Not part of CI.
#   fuzz/run_office_fuzz.sh [SECONDS_PER_TARGET] [TARGET ...]   (default 120; all four)
# Targets: docx, pptx (whole files, zip bytes), docx_xml, pptx_xml (one XML
# part of a fixed package).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-120}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(docx pptx docx_xml pptx_xml)
build=build-fuzz-office
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_BUILD_TESTS=OFF \
  -DNORVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address" >/dev/null
for t in "${targets[@]}"; do
  cmake --build "$build" --target "fuzz_$t" -j4
  corpus="$build/corpus-$t"
  mkdir -p "$corpus"
  case "$t" in
    docx) cp tests/fixtures/docx/*.docx "$corpus/" ;;
    pptx) cp tests/fixtures/pptx/*.pptx "$corpus/" ;;
    docx_xml) unzip -p tests/fixtures/docx/structure.docx word/document.xml >"$corpus/document.xml" ;;
    pptx_xml) for n in 2 3 5 9; do unzip -p tests/fixtures/pptx/basic.pptx "ppt/slides/slide$n.xml" >"$corpus/slide$n.xml"; done ;;
  esac
  echo "== fuzz_$t for ${seconds}s"
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
    "$build/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len=200000 "$corpus"
done

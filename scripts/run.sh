#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the host program on a
# sample document shipped in the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF >&2
cmake --build build/release --target norvane >&2
sample="${1:-}"
if [ -z "$sample" ]; then
  for s in samples/*; do [ -f "$s" ] && sample="$s" && break; done
fi
if [ -n "$sample" ]; then
  ./build/release/norvane load "$sample"
else
  ./build/release/norvane modules
fi

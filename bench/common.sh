# Sourced by the benchmark scripts.
# bench_build BUILD_DIR TARGET...: a build directory that is already configured
# (scripts/test.sh's build/test, a plain `cmake -B build`, a sanitizer build)
# keeps its settings; an unconfigured one becomes a Release build without
# tests. Then the named targets are built (three jobs: the machine is shared).
bench_build() {
  local dir="$1"; shift
  local root
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BUILD_TESTS=OFF >/dev/null
  fi
  cmake --build "$dir" --target "$@" -j3 >/dev/null
}
# bench_norvane DIR...: norvane built in each DIR as bench_build does, but a
# directory holding norvane without CMakeCache.txt (a copy of a build's
# program with its lib/ beside it, an older tree's "before") is run as it is.
bench_norvane() {
  local dir
  for dir in "$@"; do
    if [ -f "$dir/CMakeCache.txt" ] || [ ! -x "$dir/norvane" ]; then bench_build "$dir" norvane; fi
  done
}

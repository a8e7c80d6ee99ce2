#!/usr/bin/env bash
# Fails when the host program would map a heavy library at start: OpenCV,
# Tesseract/Leptonica, libcurl, GEOS and simdjson belong to backend modules
# that their layers load on first use (src/platform/backend/backend.hpp), and
# the program carries its own C++ runtime, ICU and libxml2, so the shared
# ones are not mapped either. Checks the program's own needed list and what
# `norvane --help` and `norvane modules` load.
# Usage: check_startup.sh NORVANE
set -uo pipefail
program=${1:?norvane program}
heavy='libopencv_|libtesseract|liblept|libcurl|libgomp|libgeos|libsimdjson|libstdc\+\+|libicu|libxml2'
status=0

needed=$(readelf -d "$program" | grep NEEDED)
if grep -Eq "$heavy" <<<"$needed"; then
  echo "$program links heavy libraries directly:"
  grep -E "$heavy" <<<"$needed"
  status=1
fi
for args in --help modules; do
  loaded=$(LD_DEBUG=libs "$program" $args 2>&1 >/dev/null | grep 'calling init:' | sed 's/.*calling init: //')
  if grep -Eq "$heavy" <<<"$loaded"; then
    echo "norvane $args loads heavy libraries:"
    grep -E "$heavy" <<<"$loaded"
    status=1
  fi
done
[ $status -eq 0 ] && echo "start-up loads no heavy library"
exit $status

#!/usr/bin/env bash
# Fails when the host program would map a heavy library at start: OpenCV,
# Tesseract/Leptonica, libcurl and GEOS belong to backend modules that their
# layers load on first use (src/platform/backend/backend.hpp). Checks the program's
# own needed list and what `norvane --help` and `norvane modules` load.
# Usage: check_startup.sh NORVANE
set -uo pipefail
program=${1:?norvane program}
heavy='libopencv_|libtesseract|liblept|libcurl|libgomp|libgeos'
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

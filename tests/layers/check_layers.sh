#!/usr/bin/env bash
# Fails when a file breaks the layer rules:
#  - outside its own layer, a platform layer is included only through its face
#    (platform/<layer>/<layer>.hpp); a layer's `*_testing.hpp` helpers only
#    from tests (`*_test.cpp`) and benchmarks;
#  - platform layers never include the host (src/host/);
#  - OpenCV stays inside the image layer, MuPDF inside the PDF layer,
#    Tesseract inside the OCR layer, libcurl inside the net layer, GEOS inside
#    the geometry layer, simdjson inside the chunk reader;
#  - the files a layer's face is built from never include the library of its
#    backend module (those are loaded on first use, see platform/backend).
# Usage: check_layers.sh SOURCE_DIR
set -uo pipefail
cd "${1:?source dir}" || exit 2
status=0
fail() { echo "$1"; status=1; }

files=$(find src bench fuzz -name '*.cpp' -o -name '*.hpp' -o -name '*.h' | sort)

while IFS= read -r hit; do
  # Parameter expansion only: a subprocess per include made this take minutes.
  file=${hit%%:*}
  [[ ${hit#*:} =~ \#include\ \"([^\"]+)\" ]] || continue
  inc=${BASH_REMATCH[1]}
  layer=${inc#platform/}
  layer=${layer%%/*}
  name=${inc##*/}
  name=${name%.hpp}
  [[ $file == src/platform/$layer/* ]] && continue
  [[ $name == "$layer" ]] && continue
  if [[ $name == *_testing ]]; then
    [[ $file == *_test.cpp || $file == bench/* ]] && continue
    fail "$file: test helper $inc outside a test"
    continue
  fi
  fail "$file: includes $inc, a private header of platform/$layer (include platform/$layer/$layer.hpp)"
done < <(grep -Hn '^#include "platform/' $files | sed -E 's/^([^:]+):[0-9]+:/\1:/')

while IFS= read -r hit; do fail "$hit: platform code includes the host"; done \
  < <(grep -Hn '^#include "host/' $(grep '^src/platform/' <<<"$files"))

only_in() {  # only_in DIR PATTERN WHAT
  local dir=$1 pattern=$2 what=$3
  while IFS= read -r hit; do fail "$hit: $what outside $dir"; done \
    < <(grep -HnE "$pattern" $(grep -v "^$dir" <<<"$files"))
}
only_in src/platform/image/ '#include <opencv2/|\bcv::' "OpenCV"
only_in src/platform/pdf/ '#include <mupdf/|\bfz_[a-z_]+\(' "MuPDF"
only_in src/platform/ocr/ '#include <tesseract/|\btesseract::' "Tesseract"
only_in src/platform/net/ '#include <curl/' "libcurl"
only_in src/platform/geometry/ '#include <geos_c\.h>|\bGEOS[A-Za-z_]*_r\(' "GEOS"
only_in src/platform/framework/chunk_reader.cpp '#include <simdjson\.h>|\bsimdjson::' "simdjson"

# Face sources: what programs link. Their backend's library stays out of them.
face_sources="src/platform/image/image.cpp src/platform/image/picture.cpp src/platform/image/header.cpp
src/platform/image/budget.cpp src/platform/image/image.hpp src/platform/image/image_state.hpp
src/platform/image/pixel_ops.hpp src/platform/ocr/ocr.cpp src/platform/ocr/ocr.hpp
src/platform/ocr/engine_ops.hpp src/platform/net/transfer.cpp src/platform/net/transfer.hpp
src/platform/net/http.cpp src/platform/net/url.cpp src/platform/net/net.hpp"
while IFS= read -r hit; do fail "$hit: a face source includes its backend's library"; done \
  < <(grep -HnE '#include <(opencv2|tesseract|leptonica|curl)/' $face_sources)

[ $status -eq 0 ] && echo "layer rules hold"
exit $status

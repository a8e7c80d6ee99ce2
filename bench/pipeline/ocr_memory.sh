#!/bin/bash
# Peak memory of the pipeline loader in OCR mode, for scans of 10, 50 and 100
# pages, and of text mode on the same manual pages; with a second build
# directory, the same runs of that build ("before") side by side, and whether
# the two builds' records agree (record ids left out).
#
# Scans: R-intro.pdf (r-doc-pdf) pages 20-29, 20-69 and 20-113 rendered with
# `pdftoppm -r 200 -gray -jpeg`, each picture put on a page of its own
# (make_scan.py, python3-reportlab): greyscale 200-dpi scans, no text layer.
# PAGES="10 50 100 250" sets the page counts; past the manual's last page
# its pages 20-113 come again, each round at another JPEG quality (75, 80,
# ...) so that no two pages share a picture's bytes.
# Runs: `norvane load SCAN --module community.document_loaders.pipeline_loader
# --option parse_method=ocr` under /usr/bin/time, default settings, all cores.
# A directory holding norvane but no CMakeCache.txt (a copy of a build's
# program with its lib/ beside it) is run as it is, not built. The worker
# team follows the CPU affinity: `taskset -c 0-3 bench/pipeline/ocr_memory.sh
# ...` measures on 4 cores.
# Usage: bench/pipeline/ocr_memory.sh BUILD_DIR [BEFORE_BUILD_DIR]
set -euo pipefail
build=${1:?usage: ocr_memory.sh BUILD_DIR [BEFORE_BUILD_DIR]}
before=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
bench_norvane "$build" $before
export DEVICE_MODE=cpu
src=/usr/share/doc/r-doc-pdf/manual/R-intro.pdf
[ -f "$src" ] || { echo "missing: $src (r-doc-pdf)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
counts=${PAGES:-10 50 100}
last=$(pdfinfo "$src" | awk '/^Pages:/ { print $2 }')
for n in $counts; do
  mkdir -p "$work/j$n"
  left=$n round=0
  while [ "$left" -gt 0 ]; do
    take=$((left < last - 19 ? left : last - 19))
    pdftoppm -r 200 -gray -jpeg -jpegopt quality=$((75 + 5 * round)) -f 20 -l $((19 + take)) "$src" "$work/j$n/r$round"
    left=$((left - take)) round=$((round + 1))
  done
  /usr/bin/python3 "$here/make_scan.py" "$work/scan$n.pdf" 200 $(ls "$work/j$n"/*.jpg | sort -V)
done
mutool merge -o "$work/text10.pdf" "$src" 20-29

run() {  # run NAME BUILD FILE MODE: prints "seconds peak_MiB"
  local norvane
  norvane=$(cd "$2" && pwd)/norvane
  /usr/bin/time -f '%e %M' -o "$work/$1.time" "$norvane" load "$3" \
    --module community.document_loaders.pipeline_loader --option "parse_method=$4" >"$work/$1.jsonl" 2>"$work/$1.log"
  awk '{ printf "%.1f s, %.0f MiB", $1, $2 / 1024 }' "$work/$1.time"
}
same() {  # same A B: whether two runs' records agree, ids left out
  /usr/bin/python3 - "$work/$1.jsonl" "$work/$2.jsonl" <<'PY'
import json, sys
def load(p):
    out = []
    for line in open(p):
        d = json.loads(line)
        d["metadata"].pop("id", None)
        out.append(json.dumps(d, sort_keys=True, ensure_ascii=False))
    return out
a, b = load(sys.argv[1]), load(sys.argv[2])
print("%d records, %s" % (len(b), "identical" if a == b else "%d differ" % sum(x != y for x, y in zip(a, b)) + (" (counts %d / %d)" % (len(a), len(b)) if len(a) != len(b) else "")))
PY
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
cases=()
for n in $counts; do cases+=("ocr $n scan$n"); done
for c in "${cases[@]}" "txt 10 text10"; do
  read -r mode pages file <<<"$c"
  line="$mode mode, $pages pages: $(run "new_$file" "$build" "$work/$file.pdf" "$mode")"
  if [ -n "$before" ]; then
    line="$line; before: $(run "old_$file" "$before" "$work/$file.pdf" "$mode"); records: $(same "old_$file" "new_$file")"
  fi
  echo "$line"
done

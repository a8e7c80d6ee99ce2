#!/bin/bash
# Peak memory of the pipeline loader in OCR mode, for scans of 10, 50 and 100
# pages, and of text mode on the same manual pages; with a second build
# directory, the same runs of that build ("before") side by side, and whether
# the two builds' records agree (record ids left out).
#
# Scans: R-intro.pdf (r-doc-pdf) pages 20-29, 20-69 and 20-119 rendered with
# `pdftoppm -r 200 -gray -jpeg`, each picture put on a page of its own
# (make_scan.py, python3-reportlab): greyscale 200-dpi scans, no text layer.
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
for n in 10 50 100; do
  mkdir -p "$work/j$n"
  pdftoppm -r 200 -gray -jpeg -f 20 -l $((19 + n)) "$src" "$work/j$n/p"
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
for c in "ocr 10 scan10" "ocr 50 scan50" "ocr 100 scan100" "txt 10 text10"; do
  read -r mode pages file <<<"$c"
  line="$mode mode, $pages pages: $(run "new_$file" "$build" "$work/$file.pdf" "$mode")"
  if [ -n "$before" ]; then
    line="$line; before: $(run "old_$file" "$before" "$work/$file.pdf" "$mode"); records: $(same "old_$file" "new_$file")"
  fi
  echo "$line"
done

#!/bin/bash
# OCR mode of the pipeline's PDF loader against the `tesseract` program on the
# same page images: character accuracy against the PDF's text layer and whole
# wall time, both pinned to the same CORES cores (taskset), every OCR engine
# with OMP_THREAD_LIMIT=1; tesseract reads the pages CORES at a time
# (`--psm 3`, the same language packs as the loader's language code).
#
# Documents (cuts made with `mutool merge`; missing ones are named and skipped):
#   en   R-intro.pdf pages 10-13 (r-doc-pdf), lang en / eng
#   zh   lshort-zh-cn.pdf pages 20-23 (texlive-lang-chinese), lang ch / chi_sim+eng
#   zh2  ctex.pdf pages 10-11 (texlive-lang-chinese), lang ch / chi_sim+eng
#   scan R-exts.pdf pages 1-3, title page and contents, as a scan: 200-dpi
#        pictures only, no text layer (r-doc-pdf), lang en / eng
# The loader renders each PDF page at 200 dpi itself; tesseract reads
# `mutool draw -r 200` renderings of the same pages. Accuracy: 1 - edit
# distance / characters, white space removed, against all of the text layer
# and against its body (the top 7% of each page, where the running head and
# page number stand, left out of the text layer and of tesseract's text; the
# loader discards those by design): ocr_score.py. "empty" counts
# records with neither text nor picture.
# With OCR_BENCH_KEEP=DIR each document's run is kept in DIR/<doc>, and
# `ocr_score.py diff DIR/<doc>` shows where the two tools' texts differ.
# Usage: bench/pipeline/ocr_accuracy.sh BUILD_DIR [CORES]   (default 4)
set -euo pipefail
build=${1:?usage: ocr_accuracy.sh BUILD_DIR [CORES]}
cores=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
bench_build "$build" norvane
machine_cores=$(nproc)
export OMP_THREAD_LIMIT=1 DEVICE_MODE=cpu
norvane=$(cd "$build" && pwd)/norvane
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pin=(taskset -c "0-$((cores - 1))")
score=(/usr/bin/python3 "$here/ocr_score.py")
rdoc=/usr/share/doc/r-doc-pdf/manual
zhdoc=/usr/share/doc/texlive-doc/latex

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $machine_cores cores; both tools on $cores cores"
printf '| %-5s | %5s | %7s | %-24s | %-24s | %s |\n' doc pages chars "tesseract all body / s" "pipeline all body / s" "records (empty)"
printf '|%s|\n' "-------|-------|---------|--------------------------|--------------------------|----------------"

run() {  # run NAME SOURCE PAGES LANG TESS_LANGS [scan]
  local name=$1 src=$2 pages=$3 lang=$4 tlangs=$5 scan=${6:-}
  if [ ! -f "$src" ]; then echo "| $name | missing: $src |"; return; fi
  local d="$work/$name"
  mkdir -p "$d/truth" "$d/png" "$d/tess"
  mutool merge -o "$d/cut.pdf" "$src" "$pages" 2>/dev/null
  local n
  n=$(mutool info "$d/cut.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  mutool draw -q -F stext -o "$d/truth.xml" "$d/cut.pdf" 2>/dev/null
  "${score[@]}" truth "$d/truth.xml" "$d/truth"
  mutool draw -q -r 200 -o "$d/png/p%d.png" "$d/cut.pdf" 2>/dev/null
  local input="$d/cut.pdf"
  if [ -n "$scan" ]; then
    for f in "$d"/png/p*.png; do
      printf '%%%%MediaBox 0 0 612 792\n%%%%Image Im0 %s\nq 612 0 0 792 0 0 cm /Im0 Do Q\n' "$f" >"${f%.png}.txt"
    done
    mutool create -o "$d/scan.pdf" $(ls "$d"/png/p*.txt | sort -V) >/dev/null 2>&1
    input="$d/scan.pdf"
  fi
  local s e tsec psec
  s=$(date +%s%N)
  ls "$d"/png/p*.png | "${pin[@]}" xargs -P "$cores" -I{} sh -c \
    'tesseract "$1" "$2/$(basename "$1" .png)" -l "$3" --psm 3 tsv >/dev/null 2>&1' _ {} "$d/tess" "$tlangs"
  e=$(date +%s%N)
  tsec=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
  s=$(date +%s%N)
  "${pin[@]}" "$norvane" load --module community.document_loaders.pipeline_loader \
    --option parse_method=ocr --option lang="$lang" "$input" >"$d/out.jsonl" 2>"$d/log" || echo "  ($name: the loader failed: $(tail -1 "$d/log"))"
  e=$(date +%s%N)
  psec=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
  read -r tacc tbody chars < <("${score[@]}" tesseract "$d/truth" "$d/tess")
  read -r pacc pbody _ records empty < <("${score[@]}" records "$d/truth" "$d/out.jsonl")
  printf '| %-5s | %5s | %7s | %-24s | %-24s | %s |\n' "$name" "$n" "$chars" "$tacc $tbody / $tsec" "$pacc $pbody / $psec" "$records ($empty)"
  if [ -n "${OCR_BENCH_KEEP:-}" ]; then mkdir -p "$OCR_BENCH_KEEP" && cp -r "$d" "$OCR_BENCH_KEEP/"; fi
}

run en "$rdoc/R-intro.pdf" 10-13 en eng
run zh "$zhdoc/lshort-chinese/lshort-zh-cn.pdf" 20-23 ch chi_sim+eng
run zh2 "$zhdoc/ctex/ctex.pdf" 10-11 ch chi_sim+eng
run scan "$rdoc/R-exts.pdf" 1-3 en eng scan

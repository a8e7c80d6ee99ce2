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
#   zhs  lshort-zh-cn.pdf pages 20-21 (a section heading set above its
#        paragraph, a running head, a captioned table of commands), as a scan
#        of 200-dpi greyscale JPEG pages (`pdftoppm -gray -jpeg`, then
#        jpeg_scan.py), the language left to the loader's page detection /
#        chi_sim+eng
#   zhs2 ctex.pdf pages 13-14 (commands and tables, more Latin than Han), the
#        same way
#   zhs3 njuthesis.pdf pages 6-7 (njuthesis), a ruled table of files beside
#        its paragraphs, a running head with the page number, the same way
#   zhs4 thuthesis-example.pdf pages 21-22 (thuthesis), three-rule tables with
#        captions above them and notes under them, running heads, the same way
#   zhs5 install-latex-guide-zh-cn.pdf pages 35-36 (install-latex-guide-zh-cn),
#        a table of key bindings, running heads, the same way
# The loader renders each PDF page at 200 dpi itself; tesseract reads
# `mutool draw -r 200` renderings of the same pages (the JPEG pages
# themselves for the JPEG scans).
# OCR_BENCH_DOCS="zhs zhs2" runs only the documents named.
# With OCR_BENCH_BEFORE=PATH (a norvane program of another build, such as
# main's) that program's records are scored too, in a "before" column. Accuracy: 1 - edit
# distance / characters, white space removed, against all of the text layer
# and against its body (the top 7% of each page, where the running head and
# page number stand, and a page number alone in the bottom 7%, left out of the
# text layer and of tesseract's text; the head's best match and bare-number
# records left out of the records' text): ocr_score.py. "empty" counts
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
before=${OCR_BENCH_BEFORE:-}
printf '| %-5s | %5s | %7s | %-24s | %-24s | %-24s | %s |\n' doc pages chars "tesseract all body / s" "before all body / s" "pipeline all body / s" "records (empty)"
printf '|%s|\n' "-------|-------|---------|--------------------------|--------------------------|--------------------------|----------------"

loader() {  # loader PROGRAM INPUT LANG OUT: seconds
  local s e
  s=$(date +%s%N)
  local opts=(--option parse_method=ocr)
  [ "$3" != auto ] && opts+=(--option lang="$3")
  "${pin[@]}" "$1" load --module community.document_loaders.pipeline_loader "${opts[@]}" "$2" >"$4" 2>"$4.log" ||
    echo "  ($1: the loader failed: $(tail -1 "$4.log"))" >&2
  e=$(date +%s%N)
  awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", (b - a) / 1e9 }'
}

run() {  # run NAME SOURCE PAGES LANG TESS_LANGS [scan|jpeg]
  local name=$1 src=$2 pages=$3 lang=$4 tlangs=$5 scan=${6:-}
  case " ${OCR_BENCH_DOCS:-$name} " in *" $name "*) ;; *) return ;; esac
  if [ ! -f "$src" ]; then echo "| $name | missing: $src |"; return; fi
  local d="$work/$name"
  mkdir -p "$d/truth" "$d/png" "$d/tess"
  mutool merge -o "$d/cut.pdf" "$src" "$pages" 2>/dev/null
  local n
  n=$(mutool info "$d/cut.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  mutool draw -q -F stext -o "$d/truth.xml" "$d/cut.pdf" 2>/dev/null
  "${score[@]}" truth "$d/truth.xml" "$d/truth"
  local input="$d/cut.pdf"
  if [ "$scan" = jpeg ]; then
    pdftoppm -r 200 -gray -jpeg "$d/cut.pdf" "$d/png/p"
    for f in "$d"/png/p-*.jpg; do k=${f##*/p-}; k=$((10#${k%.jpg})); mv "$f" "$d/png/p$k.jpg"; done
    /usr/bin/python3 "$here/jpeg_scan.py" "$d/scan.pdf" 200 $(ls "$d"/png/p*.jpg | sort -V)
    input="$d/scan.pdf"
  else
    mutool draw -q -r 200 -o "$d/png/p%d.png" "$d/cut.pdf" 2>/dev/null
  fi
  if [ "$scan" = scan ]; then
    for f in "$d"/png/p*.png; do
      printf '%%%%MediaBox 0 0 612 792\n%%%%Image Im0 %s\nq 612 0 0 792 0 0 cm /Im0 Do Q\n' "$f" >"${f%.png}.txt"
    done
    mutool create -o "$d/scan.pdf" $(ls "$d"/png/p*.txt | sort -V) >/dev/null 2>&1
    input="$d/scan.pdf"
  fi
  local s e tsec psec bsec="" bcol="-"
  s=$(date +%s%N)
  find "$d/png" -name 'p*.png' -o -name 'p*.jpg' | "${pin[@]}" xargs -P "$cores" -I{} sh -c \
    'f=$(basename "$1"); tesseract "$1" "$2/${f%.*}" -l "$3" --psm 3 tsv >/dev/null 2>&1' _ {} "$d/tess" "$tlangs"
  e=$(date +%s%N)
  tsec=$(awk -v a="$s" -v b="$e" 'BEGIN { printf "%.2f", (b - a) / 1e9 }')
  if [ -n "$before" ]; then
    bsec=$(loader "$before" "$input" "$lang" "$d/before.jsonl")
    read -r bacc bbody _ < <("${score[@]}" records "$d/truth" "$d/before.jsonl")
    bcol="$bacc $bbody / $bsec"
  fi
  psec=$(loader "$norvane" "$input" "$lang" "$d/out.jsonl")
  read -r tacc tbody chars < <("${score[@]}" tesseract "$d/truth" "$d/tess")
  read -r pacc pbody _ records empty < <("${score[@]}" records "$d/truth" "$d/out.jsonl")
  printf '| %-5s | %5s | %7s | %-24s | %-24s | %-24s | %s |\n' "$name" "$n" "$chars" "$tacc $tbody / $tsec" "$bcol" "$pacc $pbody / $psec" "$records ($empty)"
  if [ -n "${OCR_BENCH_KEEP:-}" ]; then mkdir -p "$OCR_BENCH_KEEP" && cp -r "$d" "$OCR_BENCH_KEEP/"; fi
}

run en "$rdoc/R-intro.pdf" 10-13 en eng
run zh "$zhdoc/lshort-chinese/lshort-zh-cn.pdf" 20-23 ch chi_sim+eng
run zh2 "$zhdoc/ctex/ctex.pdf" 10-11 ch chi_sim+eng
run scan "$rdoc/R-exts.pdf" 1-3 en eng scan
run zhs "$zhdoc/lshort-chinese/lshort-zh-cn.pdf" 20-21 auto chi_sim+eng jpeg
run zhs2 "$zhdoc/ctex/ctex.pdf" 13-14 auto chi_sim+eng jpeg
run zhs3 "$zhdoc/njuthesis/njuthesis.pdf" 6-7 auto chi_sim+eng jpeg
run zhs4 "$zhdoc/thuthesis/thuthesis-example.pdf" 21-22 auto chi_sim+eng jpeg
run zhs5 "$zhdoc/install-latex-guide-zh-cn/install-latex-guide-zh-cn.pdf" 35-36 auto chi_sim+eng jpeg

#!/bin/bash
# Word and deck loaders on hostile documents: memory and time.
#  1. Paragraph bombs: a .docx whose word/document.xml inflates to 400 MB of
#     short paragraphs (refused as too large), and the largest one the part
#     limit admits; peak memory against the 2 GB bound. Same for a deck whose
#     one slide holds that many text boxes.
#  2. A deck of 16 slides, each with a picture of 8000 x 8000 pixels, loaded by
#     the PowerPoint mixed loader with 32 and with 1 workers: decoded pixels
#     share one 1 GiB budget, so the peak does not grow with the workers.
#  3. Time per MB of document.xml, 1 MB up to the part limit (linear), with
#     python3-docx reading the same documents' paragraphs as the peer.
# Usage: bench/office/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" bench_office_memory
bin="$build/bench/bench_office_memory"
py=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bound=2048

row() {  # label mode file [workers]
  read -r ms peak records outcome < <("$bin" "$2" "$3" "${4:-32}")
  printf '%-44s %8s ms %6s MB peak %s %7s records  %s\n' "$1" "$ms" "$peak" \
    "$([ "$peak" -lt $bound ] && echo '<2GB' || echo 'OVER')" "$records" "${outcome:0:110}"
}

echo "== paragraph bombs (file size, inflated main part)"
"$py" "$here/make_bombs.py" docx "$work/bomb400.docx" 400
"$py" "$here/make_bombs.py" docx "$work/bomb50.docx" 50
"$py" "$here/make_bombs.py" pptx "$work/bomb400.pptx" 400
"$py" "$here/make_bombs.py" pptx "$work/bomb34.pptx" 34
for f in bomb400.docx bomb50.docx bomb400.pptx bomb34.pptx; do
  printf '%s: %s KB\n' "$f" $(( $(stat -c %s "$work/$f") / 1024 ))
done
row "docx, 400 MB of paragraphs" docx "$work/bomb400.docx"
row "docx, 50 MB of paragraphs (under the limit)" docx "$work/bomb50.docx"
row "deck, 400 MB slide" deck "$work/bomb400.pptx"
row "deck, 34 MB slide (under the limit)" deck "$work/bomb34.pptx"
/usr/bin/time -f "python3-docx, 50 MB of paragraphs: %e s, %M KB peak" "$py" -c '
import sys, docx
d = docx.Document(sys.argv[1])
print(sum(len(p.text) for p in d.paragraphs), "characters")' "$work/bomb50.docx" 2>&1 | tr '\n' ' '; echo

echo "== 16 pictures of 8000 x 8000 pixels"
"$py" "$here/make_bombs.py" pictures "$work/pictures.pptx" 16 8000
printf 'pictures.pptx: %s KB\n' $(( $(stat -c %s "$work/pictures.pptx") / 1024 ))
row "deck, 16 pictures, 32 workers" deck "$work/pictures.pptx" 32
row "deck, 16 pictures, 1 worker" deck "$work/pictures.pptx" 1

echo "== time per MB of document.xml"
for mb in 1 5 10 25 50; do
  "$py" "$here/make_bombs.py" docx "$work/t$mb.docx" $mb
  read -r ms peak records outcome < <("$bin" docx "$work/t$mb.docx")
  s=$(date +%s%N)
  "$py" -c 'import sys, docx; d = docx.Document(sys.argv[1]); n = sum(len(p.text) for p in d.paragraphs)' "$work/t$mb.docx"
  e=$(date +%s%N)
  awk -v mb=$mb -v ms="$ms" -v p="$peak" -v py=$(( (e - s) / 1000000 )) -v o="$outcome" 'BEGIN {
    printf "%3d MB: %7.0f ms (%5.1f ms/MB), %5d MB peak; python3-docx %6d ms (%5.1f ms/MB)  %s\n",
           mb, ms, ms / mb, p, py, py / mb, o }'
  rm -f "$work/t$mb.docx"
done

#!/bin/bash
# Word loader and tokenizer benchmarks.
#  1. Whole process, as a user waits for it: `norvane load FILE --output
#     /dev/null` against a python3-docx process reading the same file's
#     paragraphs and table cells (median of 5 alternating runs each), for a
#     one-paragraph document (target: under 30 ms) and a generated 200-page
#     .docx with tables and pictures on every page (target: at least 5x
#     faster). Then warm, inside one process: the Word mixed loader alone
#     (best of 3), with the tokenizer's one-off load time beside it.
#     Distinct pictures are decoded on up to four helper threads, so the
#     distinct-picture case needs free cores to show its speed.
#  2. Token counting of 1 MB of mixed English and Chinese text, against the
#     JavaScript encoder of the package the ranks come from, under Node.js
#     (target: at least as fast).
# Usage: bench/docx/run.sh BUILD_DIR [FILE.docx ...]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [FILE.docx ...]}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" norvane bench_docx_load bench_tokenizer
bin="$build/bench"  # bench/ is a sub-directory of the build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
# Without FILE: a one-paragraph document, then the generated document twice,
# pictures repeating (8 distinct) and every page's picture its own (200
# distinct).
docs=("${@:2}")
if [ ${#docs[@]} -eq 0 ]; then
  "$py" -c 'import sys, docx
d = docx.Document()
d.add_paragraph("One paragraph of text.")
d.save(sys.argv[1])' "$work/one-paragraph.docx"
  "$py" "$here/make_bench_docx.py" "$work/bench.docx" 200
  "$py" "$here/make_bench_docx.py" "$work/bench-distinct.docx" 200 unique
  docs=("$work/one-paragraph.docx" "$work/bench.docx" "$work/bench-distinct.docx")
fi

peer='import sys, docx
d = docx.Document(sys.argv[1])
n = sum(len(p.text) for p in d.paragraphs)
for t in d.tables:
    for r in t.rows:
        for c in r.cells:
            n += len(c.text)'
# Milliseconds of one whole run; a failed run stops the script.
ms() {
  local s e
  s=$(date +%s%N)
  "$@" >/dev/null 2>"$work/err" || { echo "failed: $*" >&2; cat "$work/err" >&2; return 1; }
  e=$(date +%s%N)
  echo $(( (e - s) / 1000000 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for doc in "${docs[@]}"; do
  ours=() theirs=()
  for _ in 1 2 3 4 5; do
    t=$(ms "$build/norvane" load "$doc" --output /dev/null) || exit 1
    ours+=("$t")
    t=$(ms "$py" -c "$peer" "$doc") || exit 1
    theirs+=("$t")
  done
  o=$(median "${ours[@]}"); p=$(median "${theirs[@]}")
  read -r chunks warm < <("$bin/bench_docx_load" "$doc" 3)
  split=$(BENCH_SPLIT=1 "$bin/bench_docx_load" "$doc" 1 2>&1 >/dev/null)
  awk -v f="$(basename "$doc")" -v c="$chunks" -v o="$o" -v p="$p" -v w="$warm" -v s="$split" 'BEGIN {
    printf "docx load (%s, %d chunks):\n  whole process: norvane %d ms, python-docx %d ms: %.1fx\n  warm: loader %.1f ms (%s); python-docx whole process / warm loader: %.1fx\n",
      f, c, o, p, p / (o > 0 ? o : 1), w, s, p / w }'
done

# 1 MB of mixed text, made the same way for both encoders: words drawn from
# a large made-up vocabulary and random common Chinese characters, so few
# pieces repeat.
"$py" - "$work/mixed.txt" <<'PY'
import random, sys
rng = random.Random(7)
letters = "abcdefghijklmnopqrstuvwxyz"
vocab = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 11))) for _ in range(20000)]
han = [chr(c) for c in range(0x4E00, 0x4E00 + 3500)]
parts, size = [], 0
while size < 1 << 20:
    en = " ".join(rng.choice(vocab) for _ in range(rng.randint(5, 15)))
    zh = "".join(rng.choice(han) for _ in range(rng.randint(5, 20)))
    s = f"{en.capitalize()}, {rng.randint(0, 99999)}; {zh}。\n"
    parts.append(s); size += len(s.encode())
open(sys.argv[1], "w", encoding="utf-8").write("".join(parts))
PY
pkg="${NORVANE_GPT_TOKENIZER_DIR:-$root/third_party/data/gpt-tokenizer-4.1.2/package}"
read -r tokens_ours tok_ours < <("$bin/bench_tokenizer" "$work/mixed.txt" 5)
read -r tokens_js tok_js < <(node "$here/bench_tokenizer.js" "$pkg" "$work/mixed.txt" 5)
awk -v a="$tokens_ours" -v b="$tokens_js" -v o="$tok_ours" -v j="$tok_js" 'BEGIN {
  printf "tokenizer:  ours %.1f ms (%d tokens), node %.1f ms (%d tokens), ratio %.1fx%s\n", o, a, j, b, j / o,
    (a == b ? "" : "  TOKEN COUNTS DIFFER") }'

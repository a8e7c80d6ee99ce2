#!/bin/bash
# Word loader and tokenizer benchmarks.
#  1. A generated 200-page .docx (tables and pictures on every page) loaded by
#     the Word mixed loader, against reading the same file's paragraphs and
#     table cells with python3-docx (target: at least 5x faster). Distinct
#     pictures are decoded on up to four helper threads, so that case needs
#     free cores to show its speed.
#  2. Token counting of 1 MB of mixed English and Chinese text, against the
#     JavaScript encoder of the package the ranks come from, under Node.js
#     (target: at least as fast).
# Usage: bench/docx/run.sh BUILD_DIR [FILE.docx ...]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [FILE.docx ...]}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cmake --build "$build" --target bench_docx_load bench_tokenizer >/dev/null
bin="$build/bench"  # bench/ is a sub-directory of the build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
# Without FILE: the generated document twice, pictures repeating (8 distinct)
# and every page's picture its own (200 distinct).
docs=("${@:2}")
if [ ${#docs[@]} -eq 0 ]; then
  "$py" "$here/make_bench_docx.py" "$work/bench.docx" 200
  "$py" "$here/make_bench_docx.py" "$work/bench-distinct.docx" 200 unique
  docs=("$work/bench.docx" "$work/bench-distinct.docx")
fi

for doc in "${docs[@]}"; do
  read -r chunks ours < <("$bin/bench_docx_load" "$doc" 3)
  best=""
  for _ in 1 2 3; do
    s=$(date +%s%N)
    "$py" -c 'import sys, docx
d = docx.Document(sys.argv[1])
n = sum(len(p.text) for p in d.paragraphs)
for t in d.tables:
    for r in t.rows:
        for c in r.cells:
            n += len(c.text)' "$doc"
    e=$(date +%s%N); t=$(( (e - s) / 1000000 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v f="$(basename "$doc")" -v c="$chunks" -v o="$ours" -v p="$best" 'BEGIN {
    printf "docx load (%s):  ours %.1f ms (%d chunks), python-docx %d ms, ratio %.1fx\n", f, o, c, p, p / o }'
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

#!/usr/bin/env bash
# The structured PDF loader over every PDF above 100 kB in the Debian
# documentation folders (R manuals, TeX Live documentation, other *-doc
# packages): how many load, what refuses the others, the text records' median
# length and share under 20 characters, and the slowest files.
#   bench/pdfloader/sweep.sh [BUILD_DIR] [JOBS]   (defaults build/release, 4)
# KEEP=DIR keeps each file's records and log there (DIR/runs.tsv names them),
# so that two builds' outputs can be compared file by file.
# Picture OCR runs as in production, so a file's time includes it.
# STEP=N takes every Nth file only (the set holds thousands with every
# texlive-*-doc package installed).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
jobs="${2:-4}"
. bench/common.sh
bench_build "$build" norvane
norvane="$(cd "$build" && pwd)/norvane"
if [ -n "${KEEP:-}" ]; then
  mkdir -p "$KEEP"
  out="$(cd "$KEEP" && pwd)"
else
  out="$(mktemp -d)"
  trap 'rm -rf "$out"' EXIT
fi
find /usr/share/doc /usr/share/R /usr/share/texlive/texmf-dist/doc -name '*.pdf' -size +100k 2>/dev/null |
  sort -u | awk -v step="${STEP:-1}" '(NR - 1) % step == 0' > "$out/files"
echo "$(wc -l < "$out/files") files; load average $(cut -d' ' -f1-3 /proc/loadavg)"
export norvane out
one() {
  local f="$1" n s e rc=0
  n=$(printf '%s' "$f" | md5sum | cut -c1-12)
  s=$(date +%s%N)
  timeout 300 "$norvane" load "$f" --output "$out/$n.jsonl" 2>"$out/$n.err" || rc=$?
  e=$(date +%s%N)
  printf '%s\t%s\t%s\t%s\n' "$rc" "$n" "$(( (e - s) / 1000000 ))" "$f"
}
export -f one
xargs -a "$out/files" -P "$jobs" -I{} bash -c 'one "$1"' _ {} > "$out/runs.tsv"
/usr/bin/python3 - "$out" <<'PY'
import collections, json, statistics, sys
out = sys.argv[1]
runs = [l.rstrip("\n").split("\t") for l in open(f"{out}/runs.tsv")]
refused = collections.Counter()
lengths, kinds = [], collections.Counter()
for rc, n, ms, path in runs:
    if rc != "0":
        last = [l for l in open(f"{out}/{n}.err", errors="replace") if not l.startswith(("INFO", "WARNING", "ERROR"))]
        msg = last[-1].strip() if last else f"exit {rc}"
        refused[msg.split(": ")[-1] if rc in ("1", "2") else f"exit {rc} ({msg})"] += 1
        continue
    for line in open(f"{out}/{n}.jsonl"):
        meta = json.loads(line)["metadata"]
        kinds[meta.get("doc_content_type")] += 1
        if meta.get("doc_content_type") == "text":
            lengths.append(len(meta.get("doc_content") or ""))
loaded = sum(1 for r in runs if r[0] == "0")
print(f"loaded {loaded} of {len(runs)}")
for msg, k in refused.most_common():
    print(f"  {k:4d} refused: {msg}")
print("records:", ", ".join(f"{k} {v}" for k, v in kinds.most_common()))
if lengths:
    short = sum(1 for x in lengths if x < 20) / len(lengths)
    print(f"text records: median {statistics.median(lengths):.0f} characters, {short:.1%} under 20")
print("slowest (ms):")
for rc, n, ms, path in sorted(runs, key=lambda r: -int(r[2]))[:5]:
    print(f"  {ms:>7} {path}")
PY

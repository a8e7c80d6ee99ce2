#!/bin/bash
# Spreadsheet and CSV benchmarks, with the peers timed in the same run.
# Every time is the best of in-process runs (the peers' interpreter start and
# imports are not counted).
#  1. A generated workbook of 140,000 cells: the spreadsheet model reading
#     every cell, against python3-openpyxl load_workbook(data_only=True)
#     reading every cell's value (target: at least 10x faster). The loader's
#     whole load() (records and display tables, the file read twice) is
#     shown too.
#  2. A generated 50 MB CSV: the table layer's read_csv into a typed frame,
#     against python3-pandas read_csv (target: at least 5x faster). The CSV
#     loader's load() (detection over the whole file, one record per row) is
#     shown too.
# Usage: bench/xlsx/run.sh BUILD_DIR [CELLS] [MEGABYTES]
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [CELLS] [MEGABYTES]}
cells=${2:-140000}
megabytes=${3:-50}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
bench_build "$build" bench_xlsx
bin="$build/bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
py=/usr/bin/python3
"$py" "$here/make_bench_data.py" xlsx "$work/bench.xlsx" "$cells"
"$py" "$here/make_bench_data.py" csv "$work/bench.csv" "$megabytes"

best_of() {  # best milliseconds of three in-process runs of a python function body
  "$py" - "$2" <<PY
import sys, time
def run(path):
$1
best = None
for _ in range(3):
    s = time.perf_counter()
    run(sys.argv[1])
    t = (time.perf_counter() - s) * 1000
    best = t if best is None or t < best else best
print(int(best))
PY
}

read -r n ours < <("$bin/bench_xlsx" workbook "$work/bench.xlsx" 3)
read -r recs loader < <("$bin/bench_xlsx" xlsx "$work/bench.xlsx" 3 2>/dev/null)
peer=$(best_of '    from openpyxl import load_workbook
    wb = load_workbook(path, data_only=True)
    n = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                v = c.value
                n += 1' "$work/bench.xlsx")
awk -v n="$n" -v o="$ours" -v l="$loader" -v p="$peer" 'BEGIN {
  printf "workbook (%d cells): ours %.1f ms, openpyxl %d ms, ratio %.1fx; loader load() %.1f ms\n", n, o, p, p / o, l }'

read -r fields ours < <("$bin/bench_xlsx" read_csv "$work/bench.csv" 3)
read -r rows loader < <("$bin/bench_xlsx" csv "$work/bench.csv" 1)
peer=$(best_of '    import pandas
    pandas.read_csv(path)' "$work/bench.csv")
awk -v m="$megabytes" -v f="$fields" -v o="$ours" -v l="$loader" -v r="$rows" -v p="$peer" 'BEGIN {
  printf "csv (%d MB, %d fields): read_csv ours %.1f ms, pandas %d ms, ratio %.1fx; CSV loader load() %.1f ms (%d records)\n", m, f, o, p, p / o, l, r }'

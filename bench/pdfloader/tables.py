#!/usr/bin/python3
"""Table records of both PDF roads, per file.

    bench/pdfloader/tables.py NORVANE [--pipeline] FILE...

Per file and road (the structured loader, `norvane load FILE`; with
--pipeline also the pipeline loader in text mode, as words.py runs it): the
number of table records, their rows in all (CSV records of the table's
content, its caption line left out) and the number of other records.
"""
import csv
import io
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from words import bench_args, load_records  # noqa: E402


def table_rows(content):
    # A caption comes first, its lines ended by a colon, when the table has one.
    if ":\n" in content:
        content = content.split(":\n", 1)[1]
    return sum(1 for row in csv.reader(io.StringIO(content)) if row)


def main():
    norvane, files, roads, _ = bench_args(sys.argv, "--none", __doc__)
    print("file\t" + "\t".join(f"{r} tables\t{r} rows\t{r} others" for r in roads))
    for path in files:
        cols = []
        for road in roads:
            run = load_records(norvane, path, road == "pipeline")
            tables = rows = others = 0
            for line in run.stdout.splitlines():
                if not line.strip():
                    continue
                record = json.loads(line)
                if record["metadata"].get("doc_content_type") == "table":
                    tables += 1
                    rows += table_rows(record["page_content"])
                else:
                    others += 1
            cols += [str(tables), str(rows), str(others)]
        print(os.path.basename(path) + "\t" + "\t".join(cols), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

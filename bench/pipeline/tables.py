"""Table-cell exactness of loader records against the tables of an HTML
rendering of the same document (debian-reference: ch01.en.html beside the
PDF, both built from one source).

Usage: tables.py TRUTH.html RECORDS.jsonl [RECORDS.jsonl ...]
For each records file: truth tables matched (a table of the records whose
cells equal the truth table's, row by row and column by column, after white
space is collapsed), cells matched in the best-matching table of the records,
and tables the records hold.
"""
import csv
import html.parser
import io
import json
import sys


QUOTES = str.maketrans({"\u201c": '"', "\u201d": '"', "\u2018": "'", "\u2019": "'"})


def norm(text):
    # The PDF sets straight quotes as typographic ones.
    return " ".join(text.translate(QUOTES).split())


class Tables(html.parser.HTMLParser):
    """Rows of cell texts of every <table> (or only those of class "table")."""

    def __init__(self, only_class=None):
        super().__init__()
        self.only_class = only_class
        self.tables, self.stack, self.cell = [], [], None

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            keep = self.only_class is None or dict(attrs).get("class") == self.only_class
            self.stack.append(keep)
            if keep:
                self.tables.append([])
        elif not self.stack or not self.stack[-1]:
            return
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("td", "th"):
            self.cell = []

    def handle_endtag(self, tag):
        if tag == "table" and self.stack:
            self.stack.pop()
        elif tag in ("td", "th") and self.cell is not None and self.stack and self.stack[-1]:
            self.tables[-1][-1].append(norm("".join(self.cell)))
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def parse(html_text, only_class=None):
    p = Tables(only_class)
    p.feed(html_text)
    return [[r for r in t if r] for t in p.tables]


def record_tables(path):
    out = []
    for line in open(path, encoding="utf-8"):
        m = json.loads(line).get("metadata", {})
        if m.get("data_type") == "table" and m.get("show_content"):
            out.extend(parse(m["show_content"]))
        elif m.get("data_type") == "doc-chunk":
            # The structured loader's table chunks show their table as CSV.
            rows = list(csv.reader(io.StringIO(m.get("show_content", ""))))
            if len(rows) >= 2 and len(rows[0]) >= 2 and all(len(r) == len(rows[0]) for r in rows):
                out.append([[norm(c) for c in r] for r in rows])
    return out


def cells(table):
    return {(r, c): v for r, row in enumerate(table) for c, v in enumerate(row)}


def main():
    truth = parse(open(sys.argv[1], encoding="utf-8").read(), "table")
    total_cells = sum(len(cells(t)) for t in truth)
    for path in sys.argv[2:]:
        ours = [cells(t) for t in record_tables(path)]
        exact_tables = right_cells = 0
        for t in truth:
            want = cells(t)
            best = max((sum(1 for k, v in want.items() if o.get(k) == v) for o in ours), default=0)
            right_cells += best
            exact_tables += any(o == want for o in ours)
        print("%s: tables with every cell right %d of %d; cells right %d of %d (%.3f); tables in records %d"
              % (path, exact_tables, len(truth), right_cells, total_cells, right_cells / max(1, total_cells), len(ours)))


main()

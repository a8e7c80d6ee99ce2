#!/usr/bin/python3
"""Paragraphs the structured PDF loader cuts in two records on one page.

    bench/pdfloader/splits.py NORVANE LAYOUT_BOXES [--show] FILE...

NORVANE is the host program, LAYOUT_BOXES bench_layout_boxes (bench/layout).
Two records in a row count as a cut paragraph when the first ends with no
full stop (. ! ? : ; and their full-width forms, closing quotes and brackets
looked past) and the second opens with a small letter, and the first's last
line and the second's first stand on one page (the lines found by their
letters and digits among the layout's lines at the loader's line margin,
0.1). Each cut is put down to the paragraph step's test that made it, read
from the loader's log: "Font" (the two lines open in different fonts),
"Location" (the position test) or "other" (no such message: a heading in
between, records regrouped). A heading without a full stop followed by a
paragraph opening in a small letter counts too; read the cuts with --show.

Prints per file the records, the cuts by cause, and the cuts after a line
ending in a letter and a hyphen, then the totals.
"""
import collections
import json
import os
import re
import subprocess
import sys
import unicodedata

STOPS = set(".!?:;\u3002\uff01\uff1f\uff1b\uff1a")
CLOSERS = "\"')]}\u00bb\u201d\u2019"


def norm(s):
    return "".join(c for c in unicodedata.normalize("NFKC", s).casefold() if c.isalnum())


def ends_mid_sentence(a):
    a = a.rstrip().rstrip(CLOSERS)
    return bool(a) and a[-1] not in STOPS


def opens_small(b):
    b = b.lstrip()
    return bool(b) and b[0].islower()


def checks(log):
    """The (kind, letters and digits of both lines) of each paragraph-step split."""
    out = []
    for entry in re.split(r"\n(?=(?:INFO|WARNING|ERROR|DEBUG|CRITICAL) )", log):
        m = re.search(r"Segmentation Check: (Font|Location) Check : (.*)$", entry, re.S)
        if m:
            out.append((m.group(1), norm(m.group(2))))
    return out


def scan(norvane, boxes_tool, path, show):
    run = subprocess.run([norvane, "load", path], capture_output=True, text=True, errors="replace")
    records = []
    for line in run.stdout.splitlines():
        r = json.loads(line)
        records.append((r["metadata"].get("doc_content_type"), r["page_content"]))
    lines = []
    laid = subprocess.run([boxes_tool, path, "0.1"], capture_output=True, text=True, errors="replace").stdout
    for line in laid.splitlines():
        r = json.loads(line)
        for t in r["text"].split("\n"):
            if norm(t):
                lines.append((r["page"], norm(t)))
    by_text = collections.defaultdict(list)
    for i, (_, n) in enumerate(lines):
        by_text[n].append(i)
    lengths = sorted({len(n) for _, n in lines})
    log = checks(run.stderr)
    near = 0

    def find(text, at_end):
        best = None
        for k in lengths:
            if k > len(text):
                break
            for i in by_text.get(text[-k:] if at_end else text[:k], ()):
                d = abs(i - near)
                if best is None or (d, -k) < (best[0], -best[2]):
                    best = (d, i, k)
        return best and best[1]

    cuts = collections.Counter()
    hyphen = 0
    for (ka, a), (kb, b) in zip(records, records[1:]):
        if ka != "text" or kb != "text":
            continue
        end = find(norm(a), True)
        if end is not None:
            near = end
        if not (ends_mid_sentence(a) and opens_small(b)):
            continue
        start = find(norm(b), False)
        if end is None or start is None or lines[end][0] != lines[start][0]:
            continue
        la, lb = lines[end][1], lines[start][1]
        cause = "other"
        for kind, text in log:
            i = text.find(la)
            if i >= 0 and lb in text[i + len(la):]:
                cause = kind
                break
        cuts[cause] += 1
        hyphen += bool(re.search(r"\w-$", a.rstrip()))
        if show:
            print("  [%s] %r | %r" % (cause, a[-60:], b[:60]))
    return len(records), cuts, hyphen


def main():
    args = [a for a in sys.argv[1:] if a != "--show"]
    if len(args) < 3:
        sys.exit(__doc__)
    norvane, boxes_tool, files = args[0], args[1], args[2:]
    total, all_cuts, all_hyphen = 0, collections.Counter(), 0
    for path in files:
        n, cuts, hyphen = scan(norvane, boxes_tool, path, "--show" in sys.argv)
        total += n
        all_cuts.update(cuts)
        all_hyphen += hyphen
        print("%s: %d records, %d cut paragraphs %s, %d after a hyphen" %
              (path, n, sum(cuts.values()), dict(sorted(cuts.items())), hyphen))
    print("total: %d records, %d cut paragraphs %s, %d after a hyphen" %
          (total, sum(all_cuts.values()), dict(sorted(all_cuts.items())), all_hyphen))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Reading order of both PDF roads against pdftotext's.

    bench/pdfloader/order.py NORVANE [--pipeline] [--show N] FILE...

NORVANE is the host program, or bench_pdfloader_records (the structured
loader alone). The source is `pdftotext` without -layout, which reads a
page's columns one after another; its paragraphs are its blocks (runs of
lines between blank lines), its words those of words.py. A paragraph of six
words or more is found when at least half of its runs of five consecutive
words (across its line ends) occur in the records' words taken in record
order; its place is the median of their first occurrences. Per file and road:

- runs: share of the source's five-word runs found (lines read across two
  columns break the runs that pass a line end);
- in order: the most of the found runs whose first occurrences rise in the
  source's order, over all runs: 1.00 when the text is read whole and in
  the source's order;
- paragraphs: the same over paragraphs (found ones, at their places).

--show N prints the first N paragraphs not found, per road.
Prints one line per file and the medians.
"""
import bisect
import collections
import json
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from words import bench_args, load_records, word_sequence as norm  # noqa: E402

K = 5


def source_paragraphs(path):
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    paras = []
    for block in out.replace("\f", "\n\n").split("\n\n"):
        ws = norm(block)
        if len(ws) >= K + 1:
            paras.append((block.strip(), ws))
    return paras


def record_words(norvane, path, pipeline):
    run = load_records(norvane, path, pipeline)
    ws = []
    for line in run.stdout.splitlines():
        try:
            rec = json.loads(line)
        except ValueError:
            continue
        ws.extend(norm(rec.get("page_content", "")))
    return ws


def longest_rising(values):
    tails = []
    for v in values:
        k = bisect.bisect_left(tails, v)
        if k == len(tails):
            tails.append(v)
        else:
            tails[k] = v
    return len(tails)


def measure(paras, got):
    """(runs found, runs in order, paragraphs in order, paragraphs not found)."""
    first = {}
    for i in range(len(got) - K + 1):
        first.setdefault(tuple(got[i:i + K]), i)
    runs, hits_in_order, places, lost = 0, [], [], []
    for text, ws in paras:
        hits = [first[t] for t in (tuple(ws[i:i + K]) for i in range(len(ws) - K + 1)) if t in first]
        n = len(ws) - K + 1
        runs += n
        hits_in_order.extend(hits)
        if 2 * len(hits) >= n:
            places.append(statistics.median(hits))
        else:
            lost.append(text)
    if not runs:
        return float("nan"), float("nan"), float("nan"), lost
    return (len(hits_in_order) / runs, longest_rising(hits_in_order) / runs, longest_rising(places) / len(paras),
            lost)


def main(argv):
    norvane, files, roads, show = bench_args(argv, "--show", __doc__)
    scores = collections.defaultdict(list)
    for path in files:
        paras = source_paragraphs(path)
        line = [f"{path}: {len(paras)} paragraphs"]
        for road in roads:
            runs, order, para_order, lost = measure(paras, record_words(norvane, path, road == "pipeline"))
            if paras:
                scores[road].append(order)
            line.append(f"{road} runs {runs:.3f} in order {order:.3f} paragraphs {para_order:.3f}")
            for text in lost[:show]:
                line.append(f"\n  not found ({road}): " + " ".join(text.split())[:160])
        print("; ".join(line), flush=True)
    for road in roads:
        if scores[road]:
            print(f"median order {road}: {statistics.median(scores[road]):.3f}, lowest {min(scores[road]):.3f}")


if __name__ == "__main__":
    main(sys.argv)

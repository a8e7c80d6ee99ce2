"""Compares the layout layer's elements with pdfminer.six's text boxes.

For each PDF: the share of pdfminer's boxes that one of ours reproduces with
the same text (NFKC, white space ignored); the share whose text lies inside
one of ours (a line pdfminer cuts at leader dots or a stretched word space is
one box of ours); and the share of pdfminer's
neighbouring box pairs that are neighbours in the same order among ours
(pairs whose boxes both matched; neighbours among the matched boxes). Where pdfminer cannot map a glyph to a
character it writes "(cid:N)"; such a glyph matches any one character of ours.

With --drawn (PDFs made by TeX, which sets a page's blocks and each column in
turn, so its drawing order is the reading order): the share of our
neighbouring boxes (of three letters or digits at least) whose characters the file draws in that order. This scores
two-column pages without taking the peer's order as right.
Usage:
  compare.py BOXES_PROGRAM MAX_PAGES PDF...
  compare.py --drawn BOXES_PROGRAM MAX_PAGES PDF...
"""
import json
import re
import subprocess
import sys
import time
import unicodedata

from pdfminer.high_level import extract_pages
from pdfminer.layout import LAParams, LTTextBox


def norm(text):
    return "".join(unicodedata.normalize("NFKC", text).split())


def theirs(path, max_pages):
    params = LAParams(line_margin=0.1, char_margin=2.0, word_margin=0.1,
                      line_overlap=0.5, boxes_flow=0.5)
    pages = {}
    for number, page in enumerate(extract_pages(path, laparams=params, maxpages=max_pages), 1):
        pages[number] = [norm(e.get_text()) for e in page if isinstance(e, LTTextBox)]
    return pages


def ours(program, path, max_pages):
    out = subprocess.run([program, path, "0.1", str(max_pages)], capture_output=True,
                         text=True, check=True).stdout
    pages = {}
    for line in out.splitlines():
        record = json.loads(line)
        pages.setdefault(record["page"], []).append(norm(record["text"]))
    return pages


def compare(mine, peer):
    boxes = matched = inside = pairs = same_order = 0
    for page, their_boxes in peer.items():
        my_boxes = [t for t in mine.get(page, []) if t]
        their_boxes = [t for t in their_boxes if t]
        used = [False] * len(my_boxes)
        position = []
        for text in their_boxes:
            same = lambda other: other == text
            if "(cid:" in text:
                pattern = re.compile("".join(
                    "." if piece.startswith("(cid:") else re.escape(piece)
                    for piece in re.split(r"(\(cid:\d+\))", text) if piece), re.S)
                same = lambda other: pattern.fullmatch(other) is not None
            found = None
            for k, other in enumerate(my_boxes):
                if not used[k] and same(other):
                    found = k
                    used[k] = True
                    break
            position.append(found)
        boxes += len(their_boxes)
        matched += sum(p is not None for p in position)
        # A line the peer cuts at a wide gap (leader dots, a stretched word
        # space) is one box of ours: its pieces count as inside that box.
        inside += sum(p is not None or any(text in other for other in my_boxes)
                      for p, text in zip(position, their_boxes))
        # Order among the matched boxes only: a box the peer could not read
        # (or we split differently) does not break the pair around it.
        rank = {k: r for r, k in enumerate(sorted(p for p in position if p is not None))}
        for a, b in zip(position, position[1:]):
            if a is None or b is None:
                continue
            pairs += 1
            same_order += rank[b] == rank[a] + 1
    return boxes, matched, inside, pairs, same_order


def drawn(program, path, max_pages):
    """Our neighbouring boxes in drawing order: (pairs, in order, pages, pages all in order)."""
    out = subprocess.run([program, path, "0.1", str(max_pages), "--drawn"], capture_output=True,
                         text=True, check=True).stdout
    pages = {}
    for line in out.splitlines():
        record = json.loads(line)
        # Leader dots and lone page numbers are boxes of their own whose order
        # says nothing about reading.
        if "drawn" in record and sum(c.isalnum() for c in record["text"]) >= 3:
            pages.setdefault(record["page"], []).append(record["drawn"])
    pairs = in_order = whole = 0
    for keys in pages.values():
        good = sum(a < b for a, b in zip(keys, keys[1:]))
        pairs += len(keys) - 1
        in_order += good
        whole += good == len(keys) - 1
    return pairs, in_order, len(pages), whole


def main_drawn(program, max_pages, paths):
    print("%-46s %6s %7s %8s %11s" % ("document", "pages", "pairs", "drawn", "pages right"))
    total = [0, 0, 0, 0]
    for path in paths:
        pairs, good, pages, whole = drawn(program, path, max_pages)
        total = [a + b for a, b in zip(total, (pairs, good, pages, whole))]
        print("%-46s %6d %7d %7.1f%% %5d/%d" % (path[-46:], pages, pairs, 100.0 * good / max(pairs, 1),
                                                 whole, pages))
    print("%-46s %6d %7d %7.1f%% %5d/%d" % ("all", total[2], total[0], 100.0 * total[1] / max(total[0], 1),
                                             total[3], total[2]))


def main():
    if sys.argv[1] == "--drawn":
        main_drawn(sys.argv[2], int(sys.argv[3]), sys.argv[4:])
        return
    program, max_pages, paths = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    print("%-46s %6s %7s %7s %7s %8s %8s" % ("document", "pages", "boxes", "same", "inside", "order",
                                             "s/ours:peer"))
    total = [0, 0, 0, 0, 0]
    for path in paths:
        t0 = time.perf_counter()
        try:
            peer = theirs(path, max_pages)
        except Exception as e:  # damaged fixtures: nothing to compare with
            print("%-46s skipped: the peer cannot read it (%s)" % (path[-46:], type(e).__name__))
            continue
        t1 = time.perf_counter()
        mine = ours(program, path, max_pages)
        t2 = time.perf_counter()
        boxes, matched, inside, pairs, same = compare(mine, peer)
        total = [a + b for a, b in zip(total, (boxes, matched, inside, pairs, same))]
        order = "%7.1f%%" % (100.0 * same / pairs) if pairs else "%8s" % "-"
        print("%-46s %6d %7d %6.1f%% %6.1f%% %s %5.2f:%.2f" % (
            path[-46:], len(peer), boxes, 100.0 * matched / max(boxes, 1), 100.0 * inside / max(boxes, 1),
            order, t2 - t1, t1 - t0))
    print("%-46s %6s %7d %6.1f%% %6.1f%% %7.1f%%" % (
        "all", "", total[0], 100.0 * total[1] / max(total[0], 1), 100.0 * total[2] / max(total[0], 1),
        100.0 * total[4] / max(total[3], 1)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Character accuracy of OCR text against a PDF's text layer, page by page.

Usage:
  ocr_score.py truth DIR                       (DIR/t<N>.txt per page, N from 1)
  ocr_score.py tesseract TRUTH_DIR OUT_DIR     (OUT_DIR/p<N>.txt per page)
  ocr_score.py records TRUTH_DIR RECORDS.jsonl (the pipeline loader's records)

Texts are compared after NFKC normalisation with all white space removed, so
line breaks, hyphenation spaces and CJK spacing do not count; accuracy is
1 - edit distance / characters of the text layer, over all pages together.
The records' text of a page is, in record order, each heading of a record's
path the first time it shows, then the record's text (a table's cells, a
picture's caption and text). The 'records' form also counts records that hold
neither text nor picture.
"""
import html
import json
import os
import re
import sys
import unicodedata


def norm(s):
    return re.sub(r"\s+", "", unicodedata.normalize("NFKC", s))


def distance(a, b):
    """Levenshtein distance by the bit-parallel method (a as the pattern)."""
    if len(a) < len(b):
        a, b = b, a
    m = len(a)
    if m == 0:
        return len(b)
    peq = {}
    for i, c in enumerate(a):
        peq[c] = peq.get(c, 0) | (1 << i)
    mask = (1 << m) - 1
    top = 1 << (m - 1)
    pv, mv, score = mask, 0, m
    for c in b:
        eq = peq.get(c, 0)
        xv = eq | mv
        xh = (((eq & pv) + pv) ^ pv) | eq
        ph = (mv | ~(xh | pv)) & mask
        mh = pv & xh
        if ph & top:
            score += 1
        elif mh & top:
            score -= 1
        ph = ((ph << 1) | 1) & mask
        mh = (mh << 1) & mask
        pv = (mh | ~(xv | ph)) & mask
        mv = ph & xv
    return score


def truth_pages(d):
    pages = {}
    for name in os.listdir(d):
        m = re.fullmatch(r"t(\d+)\.txt", name)
        if m:
            pages[int(m.group(1))] = open(os.path.join(d, name), encoding="utf-8").read()
    return pages


def tag_free(s):
    return html.unescape(re.sub(r"<[^>]*>", " ", s))


def record_pages(path):
    pages, shown = {}, set()
    records = empty = 0
    for line in open(path, encoding="utf-8"):
        line = line.strip()
        if not line:
            continue
        md = json.loads(line)["metadata"]
        records += 1
        page = int(md.get("page_number", 0))
        parts = []
        for depth, head in enumerate(md.get("path", [])):
            key = (depth, head)
            if key not in shown:
                shown.add(key)
                parts.append(head)
        kind = md.get("data_type")
        body = tag_free(md.get("show_content", "")) if kind == "table" else md.get("doc_content", "")
        if kind == "image" and not body.strip() and not md.get("image"):
            empty += 1
        if kind == "text" and not body.strip() and not parts:
            empty += 1
        parts.append(body)
        pages[page] = pages.get(page, "") + "".join(parts)
    return pages, records, empty


def accuracy(truth, got):
    errors = total = 0
    for page, text in truth.items():
        t = norm(text)
        errors += distance(t, norm(got.get(page, "")))
        total += len(t)
    return max(0.0, 1.0 - errors / total) if total else 0.0, total


def main():
    mode = sys.argv[1]
    truth = truth_pages(sys.argv[2])
    if mode == "truth":
        print(sum(len(norm(t)) for t in truth.values()))
    elif mode == "tesseract":
        got = {}
        for name in os.listdir(sys.argv[3]):
            m = re.fullmatch(r"p(\d+)\.txt", name)
            if m:
                got[int(m.group(1))] = open(os.path.join(sys.argv[3], name), encoding="utf-8").read()
        acc, n = accuracy(truth, got)
        print("%.4f %d" % (acc, n))
    elif mode == "records":
        got, records, empty = record_pages(sys.argv[3])
        acc, n = accuracy(truth, got)
        print("%.4f %d %d %d" % (acc, n, records, empty))
    elif mode == "selftest":
        import random
        def slow(a, b):
            row = list(range(len(b) + 1))
            for i, ca in enumerate(a, 1):
                prev, row[0] = row[0], i
                for j, cb in enumerate(b, 1):
                    prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
            return row[-1]
        for _ in range(500):
            a = "".join(random.choice("abc中") for _ in range(random.randint(0, 30)))
            b = "".join(random.choice("abc中") for _ in range(random.randint(0, 30)))
            assert distance(a, b) == slow(a, b), (a, b)
        print("ok")


if __name__ == "__main__":
    main()

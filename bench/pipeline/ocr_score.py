#!/usr/bin/python3
"""Character accuracy of OCR text against a PDF's text layer, page by page.

Usage:
  ocr_score.py truth STEXT.xml DIR             (`mutool draw -F stext` of the
                                                pages -> DIR/t<N>.txt, all the
                                                text, DIR/b<N>.txt, the body,
                                                and DIR/h<N>.txt, the head band)
  ocr_score.py tesseract TRUTH_DIR OUT_DIR     (OUT_DIR/p<N>.tsv per page)
  ocr_score.py records TRUTH_DIR RECORDS.jsonl (the pipeline loader's records)
  ocr_score.py diff KEPT_DIR                   (a run kept by ocr_accuracy.sh
                                                with OCR_BENCH_KEEP: per page the
                                                errors of each tool and where
                                                their texts leave the text layer)
  ocr_score.py selftest                        (the edit distance against the
                                                plain dynamic programme)

Two figures each: against all of the text layer, and against its body, which
leaves out the lines whose middle lies in the top 7% of the page (running
heads with their page numbers), and a page number alone in the bottom 7%,
from the text layer and from tesseract's text alike; the records, which
carry no positions, leave out the stretch of each page's text that matches
the top band's text best (when it matches at least half of it), and text
records that are a bare number.

Texts are compared after NFKC normalisation with all white space removed, so
line breaks, hyphenation spaces and CJK spacing do not count; accuracy is
1 - edit distance / characters of the text layer, over all pages together.
The records' text of a page is, in record order, each heading of a record's
path the first time it shows, then the record's text (a table's caption and
cells, a picture's caption and text, as each record's page content holds
them). The 'records' form also counts records that hold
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


BAND = 0.07


def in_body(y0, y1, height, text=""):
    """Below the head band, and no page number alone at the foot (a bare
    number in the bottom band), which a loader may leave out as text mode
    does."""
    middle = (y0 + y1) / 2
    return middle >= BAND * height and not (middle > (1 - BAND) * height and bare_number(text))


def bare_number(text):
    return re.fullmatch(r"[0-9]+", re.sub(r"\s+", "", text)) is not None


def write_truth(xml, d):
    import xml.etree.ElementTree as ET
    for n, page in enumerate(ET.parse(xml).getroot().iter("page"), 1):
        height = float(page.get("height"))
        every, body, head = [], [], []
        for line in page.iter("line"):
            text = "".join(c.get("c", "") for c in line.iter("char"))
            y0, y1 = (float(v) for v in line.get("bbox").split()[1::2])
            every.append(text)
            if in_body(y0, y1, height, text):
                body.append(text)
            elif (y0 + y1) / 2 < BAND * height:
                head.append(text)
        open(os.path.join(d, "t%d.txt" % n), "w", encoding="utf-8").write("\n".join(every))
        open(os.path.join(d, "b%d.txt" % n), "w", encoding="utf-8").write("\n".join(body))
        open(os.path.join(d, "h%d.txt" % n), "w", encoding="utf-8").write("\n".join(head))


def tsv_texts(path):
    """All the words of a tesseract TSV page, and those of its body lines."""
    height, lines = 0, {}
    for row in open(path, encoding="utf-8").read().splitlines()[1:]:
        f = row.split("\t")
        if len(f) < 12:
            continue
        if f[0] == "1":
            height = int(f[9])
        if f[0] == "5":
            key = tuple(f[1:5])
            top, h = int(f[7]), int(f[9])
            y0, y1, words = lines.get(key, (top, top + h, []))
            lines[key] = (min(y0, top), max(y1, top + h), words + [f[11]])
    every = "".join("".join(w) for _, _, w in lines.values())
    body = "".join("".join(w) for y0, y1, w in lines.values() if in_body(y0, y1, height, "".join(w)))
    return every, body


def truth_pages(d, prefix="t"):
    pages = {}
    for name in os.listdir(d):
        m = re.fullmatch(prefix + r"(\d+)\.txt", name)
        if m:
            pages[int(m.group(1))] = open(os.path.join(d, name), encoding="utf-8").read()
    return pages


def tag_free(s):
    return html.unescape(re.sub(r"<[^>]*>", " ", s))


def record_pages(path):
    """Each page's records' text, each page's body text (without records
    that are a page number alone), and the counts of records and empty
    records."""
    pages, bodies, shown = {}, {}, set()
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
        if kind == "table":
            body = md.get("summary", "") + tag_free(md.get("show_content", ""))
        else:
            body = md.get("doc_content", "")
        if kind == "image" and not body.strip() and not md.get("image"):
            empty += 1
        if kind == "text" and not body.strip() and not parts:
            empty += 1
        parts.append(body)
        pages[page] = pages.get(page, "") + "".join(parts)
        if kind != "text" or not bare_number(body) or len(parts) > 1:
            bodies[page] = bodies.get(page, "") + "".join(parts)
    return pages, bodies, records, empty


def without_head(got, head):
    """The records' text of a page without its running head: the stretch
    that matches the head band's text best (semi-global alignment), cut out
    when it matches at least half of it. The records carry no positions, so
    this stands for the band that tesseract's lines leave out by place."""
    h, g = norm(head), norm(got)
    if not h or not g:
        return g
    prev = [0] * (len(g) + 1)  # a match may start anywhere in g
    starts = list(range(len(g) + 1))
    for i, ch in enumerate(h, 1):
        row, row_starts = [i] + [0] * len(g), [0] + [0] * len(g)
        for j in range(1, len(g) + 1):
            options = ((prev[j - 1] + (ch != g[j - 1]), starts[j - 1]), (prev[j] + 1, starts[j]),
                       (row[j - 1] + 1, row_starts[j - 1]))
            row[j], row_starts[j] = min(options)
        prev, starts = row, row_starts
    end = min(range(len(g) + 1), key=lambda j: prev[j])
    if 2 * prev[end] > len(h):
        return g
    return g[:starts[end]] + g[end:]


def accuracy(truth, got):
    errors = total = 0
    for page, text in truth.items():
        t = norm(text)
        errors += distance(t, norm(got.get(page, "")))
        total += len(t)
    return max(0.0, 1.0 - errors / total) if total else 0.0, total


def selftest():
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
    for got, head, rest in (("8 第一章 LATEX 正文内容", "8\n第一章\nLATEX", "正文内容"),
                            ("正文§1.7 TEX 术语 9内容", "§1.7\nLATEX 术语\n9", "正文内容"),
                            ("正文内容", "§1.7 LATEX 术语 9", "正文内容")):
        assert without_head(got, head) == rest, (got, head)
    print("ok")


def tesseract_pages(d):
    got, got_body = {}, {}
    for name in os.listdir(d):
        m = re.fullmatch(r"p(\d+)\.tsv", name)
        if m:
            got[int(m.group(1))], got_body[int(m.group(1))] = tsv_texts(os.path.join(d, name))
    return got, got_body


def diff(d):
    """Where tesseract's and the loader's texts differ from the text layer,
    page by page, with eight characters of the text layer before each place."""
    import difflib
    truth = truth_pages(os.path.join(d, "truth"))
    tools = (("tesseract", tesseract_pages(os.path.join(d, "tess"))[0]),
             ("pipeline", record_pages(os.path.join(d, "out.jsonl"))[0]))
    for page in sorted(truth):
        t = norm(truth[page])
        texts = [(name, norm(got.get(page, ""))) for name, got in tools]
        print("page %d: %s" % (page, ", ".join("%s %d errors" % (n, distance(t, x)) for n, x in texts)))
        for name, x in texts:
            ops = difflib.SequenceMatcher(None, t, x, autojunk=False).get_opcodes()
            for op, i1, i2, j1, j2 in ops:
                if op != "equal":
                    print("  %-9s %-7s ...%s [%s] -> [%s]" % (name, op, t[max(0, i1 - 8):i1], t[i1:i2], x[j1:j2]))


def main():
    mode = sys.argv[1]
    if mode == "selftest":
        selftest()
        return
    if mode == "diff":
        diff(sys.argv[2])
        return
    if mode == "truth":
        write_truth(sys.argv[2], sys.argv[3])
        return
    truth, body = truth_pages(sys.argv[2]), truth_pages(sys.argv[2], "b")
    if mode == "tesseract":
        got, got_body = tesseract_pages(sys.argv[3])
        acc, n = accuracy(truth, got)
        print("%.4f %.4f %d" % (acc, accuracy(body, got_body)[0], n))
    elif mode == "records":
        got, bodies, records, empty = record_pages(sys.argv[3])
        acc, n = accuracy(truth, got)
        head = truth_pages(sys.argv[2], "h")
        got_body = {page: without_head(text, head.get(page, "")) for page, text in bodies.items()}
        print("%.4f %.4f %d %d %d" % (acc, accuracy(body, got_body)[0], n, records, empty))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""What of a PDF's text layer the structured loader hands back.

    bench/pdfloader/coverage.py RECORDS_TOOL [--lost N] FILE...

RECORDS_TOOL is bench_pdfloader_records (picture OCR off). The text layer is
mutool's structured text: per line its characters and font size. Texts are
compared after NFKC and with every blank removed. A character of the text
layer counts as covered when one of the 16-character windows around it occurs
in the records (lines shorter than that must occur whole). Per file:

- coverage: covered characters / all characters of the text layer, leaving
  out what the loader drops by design: pages it takes for contents pages,
  running heads and feet (a line whose text, digits folded, stands on three
  or more pages) and bare page numbers;
- lost: body-size lines (the size holding most characters, within 0.5 pt) of
  four or more characters with less than half covered, outside those;
  --lost N prints the first N of them;
- dup cells: table cells of four or more characters that also come as a
  text or link record of their own, or together with the next cell of their
  row inside one (a mention of a cell's word in running text is no repeat);
- lig: words of the text layer with an ff/fi/fl/ffi/ffl ligature found in the
  records with the ligature's later letters moved past the next letter.

Prints one line per file and the median coverage.
"""
import collections
import csv
import io
import json
import re
import statistics
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET

K = 16


def norm(s):
    return re.sub(r"\s+", "", unicodedata.normalize("NFKC", s))


def text_layer(path):
    """[(page, size, text)] per line of mutool's structured text."""
    xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", path],
                         capture_output=True, check=True).stdout
    out = []
    def legal(m):
        g = m.group(1).decode()
        n = int(g[1:], 16) if g[0] in "xX" else int(g)
        return m.group(0) if n in (9, 10, 13) or 0x20 <= n <= 0xD7FF or 0xE000 <= n <= 0x10FFFF else b""
    xml = re.sub(rb"&#([xX][0-9a-fA-F]+|[0-9]+);", legal, xml)
    for page_no, page in enumerate(ET.fromstring(xml).iter("page"), 1):
        for line in page.iter("line"):
            chars, sizes = [], collections.Counter()
            for font in line.iter("font"):
                size = round(float(font.get("size", "0")), 1)
                for ch in font.iter("char"):
                    c = ch.get("c", "")
                    chars.append(c)
                    if not c.isspace():
                        sizes[size] += 1
            if sizes:
                out.append((page_no, sizes.most_common(1)[0][0], "".join(chars)))
    return out


def records(tool, path):
    run = subprocess.run([tool, "--jsonl", path], capture_output=True, check=True, text=True)
    # Records end at "\n" only: a record may hold U+0085 or U+2028 (a symbol
    # font's table), which splitlines() would also break at.
    lines = [l for l in run.stdout.split("\n") if l]
    contents = set(json.loads(lines[0])["contents_pages"]) if lines else set()
    return contents, [json.loads(l) for l in lines[1:]]


def ligature_variants(word):
    out = set()
    for lig in ("ffi", "ffl", "ff", "fi", "fl"):
        start = word.find(lig)
        while start >= 0:
            after = start + len(lig)
            if after < len(word):
                out.add(word[:start + 1] + word[after] + lig[1:] + word[after + 1:])
            start = word.find(lig, start + 1)
    return out


def measure(tool, path, show_lost):
    contents, recs = records(tool, path)
    texts, cells = [], []
    for r in recs:
        m = r["metadata"]
        kind = m.get("doc_content_type")
        texts.append(norm(r["page_content"]))
        texts.append(norm(" ".join(str(p) for p in m.get("path") or [])))
        if kind == "table":
            for row in csv.reader(io.StringIO(m.get("doc_content") or "")):
                row = [norm(c) for c in row]
                cells.extend((c, c + (row[i + 1] if i + 1 < len(row) else "")) for i, c in enumerate(row)
                             if len(c) >= 4)
    body_texts = [norm(r["metadata"].get("doc_content") or "") for r in recs
                  if r["metadata"].get("doc_content_type") in ("text", "link")]
    whole = "\x00".join(texts)
    grams = {whole[i:i + K] for i in range(len(whole) - K + 1)}

    layer = text_layer(path)
    sizes = collections.Counter()
    for _, size, t in layer:
        sizes[size] += len(norm(t))
    body = sizes.most_common(1)[0][0] if sizes else 0
    folded = collections.defaultdict(set)
    for page, _, t in layer:
        folded[re.sub(r"\d+", "#", norm(t))].add(page)
    total = covered = 0
    lost = []
    for page, size, t in layer:
        s = norm(t)
        key = re.sub(r"\d+", "#", s)
        if not s or page in contents or len(folded[key]) >= 3 or re.fullmatch(r"[-–—#ivxlc第页]*", key):
            continue
        if len(s) < K:
            hit = [s in whole] * len(s)
        else:
            hit = [False] * len(s)
            for i in range(len(s) - K + 1):
                if s[i:i + K] in grams:
                    for j in range(i, i + K):
                        hit[j] = True
        total += len(s)
        covered += sum(hit)
        if abs(size - body) <= 0.5 and len(s) >= 4 and sum(hit) * 2 < len(s):
            lost.append((page, t.strip()))
    body_whole = "\x00".join(body_texts)
    body_set = set(body_texts)
    dup = sum(1 for c, pair in cells if c in body_set or (pair != c and pair in body_whole))
    words = {w for _, _, t in layer for w in re.findall(r"\w+", unicodedata.normalize("NFKC", t))}
    lig = sum(1 for w in words if len(w) > 3 for v in ligature_variants(w) if v in whole and v not in words)
    for page, t in lost[:show_lost]:
        print(f"    lost p{page}: {t[:100]}")
    return (covered / total if total else 1.0), len(lost), dup, lig, sorted(contents)


def main():
    args = sys.argv[1:]
    tool = args.pop(0)
    show = 0
    if args and args[0] == "--lost":
        show = int(args[1])
        args = args[2:]
    results = []
    print(f"{'file':50} {'cover':>6} {'lost':>5} {'dup':>5} {'lig':>4}  contents pages")
    for f in args:
        try:
            cov, lost, dup, lig, contents = measure(tool, f, show)
        except subprocess.CalledProcessError as e:
            print(f"{f[-50:]:50} failed: {e.stderr[-200:] if e.stderr else e}")
            continue
        results.append(cov)
        pages = ",".join(map(str, contents[:12])) + ("..." if len(contents) > 12 else "")
        print(f"{f[-50:]:50} {cov:6.3f} {lost:5d} {dup:5d} {lig:4d}  {pages}", flush=True)
    if results:
        print(f"median coverage {statistics.median(results):.3f} over {len(results)} files")


main()

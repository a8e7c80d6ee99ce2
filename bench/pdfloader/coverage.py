#!/usr/bin/python3
"""What of a PDF's text layer the structured loader hands back.

    bench/pdfloader/coverage.py RECORDS_TOOL [--lost N] [--dup N] [--lig N] [--heads N] FILE...

RECORDS_TOOL is bench_pdfloader_records (picture OCR off). The text layer is
mutool's structured text: per line its characters and font size. Texts are
compared after NFKC, without accents (combining marks and spacing
accents) and with every blank removed. A character of the text
layer counts as covered when one of the 16-character windows around it occurs
in the records (lines shorter than that must occur whole). Per file:

- coverage: covered characters / all characters of the text layer (a table
  row counts as its cells run together, as the page sets them), leaving
  out what the loader drops by design: the contents of pages it takes for
  contents pages (lines whose middle lies in a span the tool reports,
  within its columns when it gives them; the whole page from a tool that
  reports pages only),
  running heads and feet and bare page numbers. A running head or foot is a
  line in the top or bottom row of its page whose text (digits folded) stands
  in that same row, in a box of about the same height and place (edges
  within 8 pt, heights within 1 pt), on at least one other page: the
  loader's own rule for its header and footer bands, which also drops the
  head of a chapter two pages long. (Taking any line that stands on three or
  more pages for a head, as this measure once did, both missed such heads
  and left out repeated body lines the loader keeps.) A body line that
  repeats on other pages, but not in their top or bottom row, still counts;
- lost: body-size lines (the size holding most characters, within 0.5 pt) of
  four or more characters with less than half covered, outside those;
  --lost N prints the first N of them;
- dup cells: table cells of four or more characters that also come as a
  text or link record of their own, or together with the next cell of their
  row inside one (a mention of a cell's word in running text is no repeat).
  A record equals a cell when their texts do with blanks kept ("send mail"
  is no "sendmail"). Records are de-duplicated by (kind, text), so one
  cannot say where it came from: it counts as a repeat unless the text layer
  has the cell's text outside every ruled table the loader found (the
  tool's "tables" boxes; a line is outside when its centre is): as a line of
  its own for a text record, anywhere word-bounded for a link record (a
  link's anchor is part of its line), for a cell with the next one in a
  page's lines outside tables, or both as lines of their own on one page.
  (A table whose shaded rows are found as tables of their own leaves its
  other rows as text: those are no repeats.)
- lig: words of the text layer with an ff/fi/fl/ffi/ffl ligature found in the
  records with the ligature's later letters moved past the next letter, where
  that misordered form is no word of the text layer itself and stands in the
  records as a word (blanks allowed inside it, "stufef d"), not merely as
  letters inside other words or across a word end ("frie" in "friends",
  "fvie" in "of view").

- heads (with --heads N): text and link records whose whole text is a
  running head or page number by the text layer's own evidence: a line that
  is a running head or foot by the rule above and holds some letter, or a
  bare number in the top or bottom row of its page whose difference from the
  page's number another page's bare number in that row shares. Records are
  de-duplicated by text, so a code line number equal to such a page number
  counts too.

--lost N, --dup N, --lig N and --heads N print the first N of each.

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
    # Accents are left out on both sides: TeX draws many as glyphs of their
    # own, which the text layer keeps apart and the loader puts on their
    # letter, so "Fran¸cois" and "François" are one text here.
    s = unicodedata.normalize("NFD", unicodedata.normalize("NFKC", s))
    s = "".join(c for c in s if unicodedata.category(c) not in ("Mn", "Sk"))
    return re.sub(r"\s+", "", unicodedata.normalize("NFC", s))


def blanks(s):
    """NFKC with each run of blanks one space."""
    return re.sub(r"\s+", " ", unicodedata.normalize("NFKC", s)).strip()


def text_layer(path, boxes=None):
    """[(page, size, text)] per line of mutool's structured text; `boxes`, when
    given, gets each line's (x0, top, x1, bottom) beside it."""
    xml = subprocess.run(["mutool", "draw", "-q", "-F", "stext", "-o", "-", path],
                         capture_output=True, check=True).stdout
    out = []
    def legal(m):
        g = m.group(1).decode()
        n = int(g[1:], 16) if g[0] in "xX" else int(g)
        return m.group(0) if n in (9, 10, 13) or 0x20 <= n <= 0xD7FF or 0xE000 <= n <= 0xFFFD or 0x10000 <= n <= 0x10FFFF else b""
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
                if boxes is not None:
                    boxes.append(tuple(map(float, line.get("bbox", "0 0 0 0").split())))
    return out


def similar(a, b):
    """Two line boxes (top, bottom) in the same place: the loader's band test."""
    return abs(a[0] - b[0]) < 8 and abs(a[1] - b[1]) < 8 and abs((a[1] - a[0]) - (b[1] - b[0])) < 1


def two_page_heads(layer, boxes):
    """Indexes of the lines that are running heads or feet by the loader's rule:
    in the top (bottom) row of their page, with the same folded text in a
    similar box in the top (bottom) row of another page. `boxes` are the
    lines' (x0, top, x1, bottom)."""
    pages = collections.defaultdict(list)
    for i, (page, _, t) in enumerate(layer):
        if norm(t):
            pages[page].append(i)
    ends = {"top": collections.defaultdict(list), "bottom": collections.defaultdict(list)}
    for page, idx in pages.items():
        top = min(idx, key=lambda i: boxes[i][1])
        bottom = max(idx, key=lambda i: boxes[i][3])
        for end, first in (("top", top), ("bottom", bottom)):
            row = (boxes[first][1], boxes[first][3])
            for i in idx:
                box = (boxes[i][1], boxes[i][3])
                if box[0] < row[1] and row[0] < box[1]:
                    ends[end][re.sub(r"\d+", "#", norm(layer[i][2]))].append((page, box, i))
    heads = set()
    for by_key in ends.values():
        for seen in by_key.values():
            for page, box, i in seen:
                if any(p != page and similar(box, b) for p, b, _ in seen):
                    heads.add(i)
    return heads


def head_texts(layer, boxes, heads):
    """Texts (blanks() form) of the running heads with letters and of the
    page numbers in step with their pages (see --heads)."""
    out = {blanks(layer[i][2]) for i in heads if re.search(r"[^\W\d_]", layer[i][2])}
    rows = collections.defaultdict(list)
    for i, (page, _, t) in enumerate(layer):
        if norm(t):
            rows[page].append(i)
    numbers = collections.defaultdict(set)
    for page, idx in rows.items():
        top = min(boxes[i][1] for i in idx)
        bottom = max(boxes[i][3] for i in idx)
        for i in idx:
            s = blanks(layer[i][2])
            in_row = boxes[i][1] < top + (boxes[i][3] - boxes[i][1]) or boxes[i][3] > bottom - (boxes[i][3] - boxes[i][1])
            if in_row and re.fullmatch(r"[-–—]? ?\d{1,4} ?[-–—]?", s):
                numbers[int(re.search(r"\d+", s).group()) - page].add((page, s))
    for step in numbers.values():
        if len(step) >= 2:
            out |= {s for _, s in step}
    return out


def records(tool, path):
    run = subprocess.run([tool, "--jsonl", path], capture_output=True, check=True, text=True)
    # Records end at "\n" only: a record may hold U+0085 or U+2028 (a symbol
    # font's table), which splitlines() would also break at.
    lines = [l for l in run.stdout.split("\n") if l]
    head = json.loads(lines[0]) if lines else {}
    tables = collections.defaultdict(list)
    for page, *box in head.get("tables", []):
        tables[page].append(box)
    return contents_spans(head), [json.loads(l) for l in lines[1:]], tables


def contents_spans(head):
    """{page: [(top, bottom, x0, x1)]}: what the loader skips of its contents
    pages: the boxes of the elements it leaves out, as the records tool
    reports them; from a tool that does not, the spans its contents take (a
    span without columns takes the page's whole width)."""
    spans = collections.defaultdict(list)
    whole = (float("-inf"), float("inf"))
    if "contents_left_out" in head:
        for page, top, bottom, x0, x1 in head["contents_left_out"]:
            spans[page].append((top, bottom, x0, x1))
    elif "contents_blocks" in head:
        for page, top, bottom, *columns in head["contents_blocks"]:
            spans[page].append((top, bottom) + (tuple(columns) or whole))
    else:
        for page in head.get("contents_pages", []):
            spans[page].append(whole + whole)
    return spans


def in_contents(spans, page, box):
    """Whether a line (x0, top, x1, bottom) lies in a contents span of its
    page: its middle within the span's rows and columns."""
    middle = (box[1] + box[3]) / 2
    centre = (box[0] + box[2]) / 2
    return any(top <= middle <= bottom and x0 <= centre <= x1 for top, bottom, x0, x1 in spans.get(page, []))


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


def misordered(variant, spaced):
    """Whether the records hold `variant` as a word of its own, blanks allowed
    between its letters ("stufef d"): the blank-free text alone also finds
    it inside other words or across word ends ("friends", "of view")."""
    pattern = r"(?<!\w)" + r"\s*".join(map(re.escape, variant)) + r"(?!\w)"
    return re.search(pattern, spaced) is not None


def measure(tool, path, show):
    contents, recs, tables = records(tool, path)
    texts, cells = [], []
    for r in recs:
        m = r["metadata"]
        kind = m.get("doc_content_type")
        texts.append(norm(r["page_content"]))
        texts.append(norm(" ".join(str(p) for p in m.get("path") or [])))
        if kind == "table":
            for row in csv.reader(io.StringIO(m.get("doc_content") or "")):
                words = [blanks(c) for c in row]
                row = [norm(c) for c in row]
                texts.append("".join(row))  # a row as the page sets it, without the CSV's commas and quotes
                cells.extend((c, c + (row[i + 1] if i + 1 < len(row) else ""), words[i])
                             for i, c in enumerate(row) if len(c) >= 4)
    body_texts = [norm(r["metadata"].get("doc_content") or "") for r in recs
                  if r["metadata"].get("doc_content_type") in ("text", "link")]
    whole = "\x00".join(texts)
    grams = {whole[i:i + K] for i in range(len(whole) - K + 1)}

    boxes = []
    layer = text_layer(path, boxes)
    sizes = collections.Counter()
    for _, size, t in layer:
        sizes[size] += len(norm(t))
    body = sizes.most_common(1)[0][0] if sizes else 0
    total = covered = 0
    lost = []
    heads = two_page_heads(layer, boxes)
    running = head_texts(layer, boxes, heads)
    head_records = [r["metadata"].get("doc_content") or "" for r in recs
                    if r["metadata"].get("doc_content_type") in ("text", "link")
                    and blanks(r["metadata"].get("doc_content") or "") in running]
    for i, (page, size, t) in enumerate(layer):
        s = norm(t)
        key = re.sub(r"\d+", "#", s)
        if not s or in_contents(contents, page, boxes[i]) or i in heads or re.fullmatch(r"[-–—#ivxlc第页]*", key):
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
    dup = repeated_cells(cells, text_kinds(recs), body_whole, layer, boxes, tables)
    words = {w for _, _, t in layer for w in re.findall(r"\w+", unicodedata.normalize("NFKC", t))}
    spaced = "\x00".join(blanks(r["page_content"]) for r in recs)
    lig = sorted((w, v) for w in words if len(w) > 3 for v in ligature_variants(w)
                 if v in whole and v not in words and misordered(v, spaced))
    for page, t in lost[:show[0]]:
        print(f"    lost p{page}: {t[:100]}")
    for c, why in dup[:show[1]]:
        print(f"    dup {why}: {c[:100]}")
    for w, v in lig[:show[2]]:
        print(f"    lig {w} -> {v}")
    for t in head_records[:show[3]]:
        print(f"    head: {t[:100]}")
    return (covered / total if total else 1.0), len(lost), len(dup), len(lig), len(head_records), sorted(contents)


def text_kinds(recs):
    """{normalised text: {kinds}} of the text and link records."""
    out = collections.defaultdict(set)
    for r in recs:
        kind = r["metadata"].get("doc_content_type")
        if kind in ("text", "link"):
            out[blanks(r["metadata"].get("doc_content") or "")].add(kind)
    return out


def repeated_cells(cells, kinds, body_whole, layer, boxes, tables):
    """[(cell, why)] for the cells that come again outside their table."""
    def in_table(page, box):
        x, y = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
        return any(t[0] <= x <= t[2] and t[1] <= y <= t[3] for t in tables.get(page, []))

    lines = [(page, norm(t), blanks(t)) for (page, _, t), box in zip(layer, boxes) if not in_table(page, box)]
    pages = collections.defaultdict(str)
    alone = collections.defaultdict(set)
    for page, s, _ in lines:
        pages[page] += s
        alone[page].add(s)
    seen = {}

    def outside(c, words):
        # Occurrences of the cell's text in layer lines outside every table:
        # (as whole lines, anywhere word-bounded).
        if c not in seen:
            whole = anywhere = 0
            pattern = re.compile(r"(?<!\w)" + r"\s*".join(map(re.escape, words.replace(" ", ""))) + r"(?!\w)")
            for _, s, t in lines:
                if c in s:
                    whole += s == c
                    anywhere += len(pattern.findall(t))
            seen[c] = (whole, anywhere)
        return seen[c]

    out = []
    for c, pair, words in cells:
        k = kinds.get(words, set())
        if ("text" in k and outside(c, words)[0] <= 0) or ("link" in k and outside(c, words)[1] <= 0):
            out.append((words, "/".join(sorted(k))))
        elif (pair != c and pair in body_whole and not any(pair in s for s in pages.values())
              and not any(c in a and pair[len(c):] in a for a in alone.values())):
            out.append((pair, "with next cell"))
    return out


def main():
    args = sys.argv[1:]
    tool = args.pop(0)
    show = [0, 0, 0, None]
    options = ("--lost", "--dup", "--lig", "--heads")
    while args and args[0] in options:
        show[options.index(args[0])] = int(args[1])
        args = args[2:]
    results = []
    with_heads = show[3] is not None
    show[3] = show[3] or 0
    print(f"{'file':50} {'cover':>6} {'lost':>5} {'dup':>5} {'lig':>4}" + (f" {'heads':>5}" if with_heads else "")
          + "  contents pages")
    for f in args:
        try:
            cov, lost, dup, lig, heads, contents = measure(tool, f, show)
        except subprocess.CalledProcessError as e:
            print(f"{f[-50:]:50} failed: {e.stderr[-200:] if e.stderr else e}")
            continue
        results.append(cov)
        pages = ",".join(map(str, contents[:12])) + ("..." if len(contents) > 12 else "")
        print(f"{f[-50:]:50} {cov:6.3f} {lost:5d} {dup:5d} {lig:4d}" + (f" {heads:5d}" if with_heads else "")
              + f"  {pages}", flush=True)
    if results:
        print(f"median coverage {statistics.median(results):.3f} over {len(results)} files")


if __name__ == "__main__":
    main()

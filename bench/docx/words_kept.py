#!/usr/bin/python3
"""Words kept by the Word loader, per file, against the document's own text.

Reference: every word of word/document.xml's body text (the w:t texts of each
paragraph, line breaks and tabs between them, tables, text boxes and content
controls included; of alternate
content only the first branch, since the others repeat it), words being the
pieces between white space. A word is kept when it occurs in the page_content
of some record of `norvane load FILE` (HTML entities of table records read
back). Equations: the letters and digits of each m:oMath, kept when they
appear in order within one record.

Then the load time: `norvane load FILE` against python3-docx reading the same
file's paragraphs and table cells, median of RUNS whole-process runs each.
A whole process that shows pictures also loads the image backend (a few
hundred milliseconds on a busy machine), so with BENCH_LOAD set to the
bench_docx_load program the warm times are given too: the loader inside a
running process against python3-docx's parse and read inside one, best of RUNS.

Usage: words_kept.py NORVANE[,NORVANE_BEFORE] FILE.docx ...
With a second program after a comma, both are measured ("after" and
"before"). Environment: RUNS (default 5). Prints one line per file and the
totals."""
import html
import json
import os
import re
import statistics
import subprocess
import sys
import time
import unicodedata
import zipfile

from lxml import etree

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
M = "{http://schemas.openxmlformats.org/officeDocument/2006/math}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"

PEER = """import sys, docx
d = docx.Document(sys.argv[1])
n = sum(len(p.text) for p in d.paragraphs)
for t in d.tables:
    for r in t.rows:
        for c in r.cells:
            n += len(c.text)"""


PEER_WARM = """import sys, time, docx
best = 1e18
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    d = docx.Document(sys.argv[1])
    n = sum(len(p.text) for p in d.paragraphs)
    for t in d.tables:
        for r in t.rows:
            for c in r.cells:
                n += len(c.text)
    best = min(best, time.perf_counter() - start)
print(best * 1000)"""


def warm_ms(path, runs):
    """(ours, python-docx) best warm milliseconds, or None without BENCH_LOAD."""
    bench = os.environ.get("BENCH_LOAD")
    if not bench:
        return None
    ours = float(subprocess.run([bench, path, str(runs)], capture_output=True, text=True,
                                check=True).stdout.split()[1])
    peer = float(subprocess.run(["/usr/bin/python3", "-c", PEER_WARM, path, str(runs)], capture_output=True,
                                text=True, check=True).stdout)
    return ours, peer


def own_texts(element, out):
    """The w:t texts under `element` outside nested paragraphs and other
    alternate-content branches, in order."""
    for child in element:
        if child.tag == MC + "AlternateContent":
            branches = [b for b in child if b.tag in (MC + "Choice", MC + "Fallback")]
            if branches:
                own_texts(branches[0], out)
        elif child.tag == W + "p":
            continue
        elif child.tag == W + "t":
            out.append(child.text or "")
        elif child.tag in (W + "br", W + "cr", W + "tab", W + "ptab"):
            out.append(" ")
        else:
            own_texts(child, out)


def in_read_branch(element):
    """False for an element inside a second (repeated) alternate-content branch."""
    node = element
    while node is not None:
        parent = node.getparent()
        if parent is not None and parent.tag == MC + "AlternateContent":
            branches = [b for b in parent if b.tag in (MC + "Choice", MC + "Fallback")]
            if branches and branches[0] is not node:
                return False
        node = parent
    return True


def math_letter(ch):
    """An equation's letter or digit as the loader's LaTeX spells it: Greek
    letters and letter-like symbols become command words (\\alpha, \\aleph)
    and are not counted; mathematical alphanumerics and the double-struck
    differential d stand for their plain letter."""
    if not ch.isalnum() or "\u0370" <= ch <= "\u03ff" or ch in "ℵℓℏℜℑ℘ı":
        return ""
    return unicodedata.normalize("NFKC", ch) if ch in "ⅆⅇⅈⅉⅅ" or ord(ch) >= 0x1D400 else ch


def reference(path):
    with zipfile.ZipFile(path) as z:
        root = etree.fromstring(z.read("word/document.xml"))
    body = root.find(W + "body")
    words, equations = [], []
    for p in body.iter(W + "p"):
        if not in_read_branch(p):
            continue
        texts = []
        own_texts(p, texts)
        words.extend("".join(texts).split())
    for math in body.iter(M + "oMath"):
        if not in_read_branch(math):
            continue
        letters = "".join(math_letter(ch) for t in math.iter(M + "t") for ch in (t.text or ""))
        if letters:
            equations.append(letters)
    return words, equations


def records(program, path):
    out = subprocess.run([program, "load", path], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    texts = []
    for line in out.stdout.splitlines():
        if line.strip() and line.strip() != "null":
            texts.append(html.unescape(json.loads(line)["page_content"]))
    return texts


def in_order(letters, text):
    it = iter(ch for ch in text if ch.isalnum())
    return all(ch in it for ch in letters)


def kept(program, path, words, equations):
    texts = records(program, path)
    if texts is None:
        return None
    joined = "\n".join(texts)
    words_kept = sum(1 for w in words if w in joined)
    eq_kept = sum(1 for e in equations if any(in_order(e, t) for t in texts))
    return words_kept, eq_kept


def median_ms(argv, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, capture_output=True, check=True)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    programs = sys.argv[1].split(",")
    runs = int(os.environ.get("RUNS", "5"))
    totals = [[0, 0] for _ in programs]
    total_words = total_eq = 0
    for path in sys.argv[2:]:
        words, equations = reference(path)
        total_words += len(words)
        total_eq += len(equations)
        cells = []
        for i, program in enumerate(programs):
            got = kept(program, path, words, equations)
            if got is None:
                cells.append("failed")
                continue
            totals[i][0] += got[0]
            totals[i][1] += got[1]
            share = got[0] / len(words) if words else 1.0
            eq = f" eq {got[1]}/{len(equations)}" if equations else ""
            cells.append(f"{got[0]}/{len(words)} ({share:.2f}){eq}")
        ours = median_ms([programs[0], "load", path], runs)
        peer = median_ms(["/usr/bin/python3", "-c", PEER, path], runs)
        label = " | ".join(f"{'after' if i == 0 else 'before'} {c}" for i, c in enumerate(cells))
        warm = warm_ms(path, runs)
        warm_text = f"; warm {warm[0]:.1f} ms, python-docx {warm[1]:.1f} ms" if warm else ""
        print(f"{os.path.basename(path)}: {label} | load {ours:.0f} ms, python-docx {peer:.0f} ms{warm_text}")
    for i, (w, e) in enumerate(totals):
        print(f"total {'after' if i == 0 else 'before'}: words {w}/{total_words} ({w / max(total_words, 1):.3f}), "
              f"equations {e}/{total_eq}")


if __name__ == "__main__":
    main()

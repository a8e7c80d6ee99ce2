#!/usr/bin/python3
"""Words of pdftotext found in the records of both PDF roads.

    bench/pdfloader/words.py NORVANE [--pipeline] [--missing N] [--letters]
                             [--rules RECORDS_TOOL] FILE...

NORVANE is the host program, or bench_pdfloader_records (the structured
loader alone, picture OCR off). Per file, the words `pdftotext` reads (its
default reading order) are counted against the words of the records of the
structured loader (`norvane load FILE`) and, with --pipeline, of the pipeline
loader in text mode. A word is a run of letters and digits after NFKC, with
combining marks (vowel signs), tatweel, joiners (the zero-width non-joiner
inside Persian words) and soft hyphens removed, other format characters (the
bidirectional marks pdftotext puts between runs) taken as blanks, and case
folded; in
scripts written without spaces between words (Chinese, Japanese, Thai, Lao,
Khmer, Myanmar) each letter counts as a word, since a run of them is cut
wherever a line happens to end and nowhere else; each word
of the source counts as found as often as the records hold it (multisets),
so a word glued to its neighbour, reversed or split is missing. --missing N
prints the N most frequent missing words per road (with --rules, of the
words left in).

pdftotext is no ground truth: where a font's own Unicode map leaves codes out
it reads them as the Latin letters of their codes (Arabic set with the arabi
package), it cuts fully vowelled Arabic words at their marks, and where a
lam-alef is one glyph mapped to both letters (office suites draw it so) it
reads them the wrong way round ("عالمة" for "علامة"): a record that reads
it rightly loses that word here. Two more
figures show what such a file really loses:

--letters: the letters and digits of mutool's text (`mutool draw -F txt`),
  each counted alone and in any order, found among those of the records. It
  reads a font's glyph names where its map is silent, but glues or reverses
  right-to-left words, so only letters are compared; a text that loses or
  garbles glyphs scores low all the same, and a glyph mutool cannot name
  (U+FFFD) counts as a letter not found. Printed with "best of": the higher
  of the two references and which one it is.
--rules RECORDS_TOOL: the share found again without the words of lines the
  loader leaves out by rule, in pdftotext's counts: pages it takes for
  contents pages (as RECORDS_TOOL, bench_pdfloader_records, reports them),
  running heads and feet and bare page numbers (found in mutool's structured
  text by the rule of coverage.py; their words are pdftotext's inside each
  line's box). The same words are left out for both roads; how many is
  printed.

Prints one line per file: words, share found by each road, and the median.
"""
import collections
import html
import json
import os
import re
import statistics
import subprocess
import sys
import unicodedata

WORD = re.compile(r"\w+")
JOINERS = "\u200c\u200d\u00ad\u0640"
UNSPACED = re.compile("([\u0e00-\u0eff\u1000-\u109f\u1780-\u17ff\u3040-\u30ff\u3400-\u4dbf"
                      "\u4e00-\u9fff\uf900-\ufaff])")


def word_sequence(text):
    """The words of `text` in text order."""
    text = unicodedata.normalize("NFKC", text)
    text = "".join(c for c in text if unicodedata.category(c) not in ("Mn", "Me") and c not in JOINERS)
    text = "".join(" " if unicodedata.category(c) == "Cf" else c for c in text)
    text = UNSPACED.sub(r" \1 ", text)
    return [w.casefold() for w in WORD.findall(text) if not w == "_"]


def words(text):
    return collections.Counter(word_sequence(text))


def source_words(path):
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    return words(out)


def load_records(norvane, path, pipeline):
    """The finished run of NORVANE (or the records bench) over `path`; its
    standard output holds the records as JSON Lines."""
    cmd = [norvane, "load"]
    if norvane.endswith("bench_pdfloader_records"):
        cmd = [norvane, "--jsonl"]
    elif pipeline:
        cmd += ["--module", "community.document_loaders.pipeline_loader", "--option", "parse_method=txt",
                "--option", "figure_ocr_enable=false"]
    return subprocess.run(cmd + [path], capture_output=True, text=True, errors="replace", check=False)


def record_words(norvane, path, pipeline):
    run = load_records(norvane, path, pipeline)
    got = collections.Counter()
    records = 0
    for line in run.stdout.splitlines():
        try:
            rec = json.loads(line)
        except ValueError:
            continue
        records += 1
        got.update(words(rec.get("page_content", "")))
    return got, records, run.returncode


def share(want, got):
    n = sum(want.values())
    return sum(min(c, got[w]) for w, c in want.items()) / n if n else float("nan")


def bench_args(argv, option, usage):
    """NORVANE, the files and the roads of a bench's arguments, and the number
    given after `option` (0 when absent); exits with `usage` when too few."""
    if len(argv) < 3:
        sys.exit(usage)
    norvane, files = argv[1], argv[2:]
    pipeline = "--pipeline" in files
    value = 0
    if option in files:
        k = files.index(option)
        value = int(files[k + 1])
        del files[k:k + 2]
    files = [f for f in files if f != "--pipeline"]
    return norvane, files, ["structured"] + (["pipeline"] if pipeline else []), value


def take_option(argv, option, with_value):
    """Removes `option` (and its value) from argv; its value, True, or None."""
    if option not in argv:
        return None
    k = argv.index(option)
    value = argv[k + 1] if with_value else True
    del argv[k:k + (2 if with_value else 1)]
    return value


def letters(text):
    """The letters and digits of `text`, each alone, normalised as words are."""
    return collections.Counter(c for w in word_sequence(text) for c in w)


def mutool_letters(path):
    """The letters of mutool's text; each U+FFFD it gives (a glyph it cannot
    name) counts as a letter no record can match."""
    out = subprocess.run(["mutool", "draw", "-q", "-F", "txt", "-o", "-", path], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    got = letters(out)
    got[None] = out.count("\ufffd")
    return +got


WORD_BOX = re.compile(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">(.*?)</word>')


def logical(word):
    """A word of pdftotext's -bbox output in reading order: there it gives a
    right-to-left word's letters in the order they stand on the page (left to
    right), while the runs of digits and Latin letters inside it keep theirs."""
    if not any(unicodedata.bidirectional(c) in ("R", "AL") for c in word):
        return word
    out, run = [], []
    for c in word[::-1]:
        if unicodedata.bidirectional(c) in ("L", "EN", "AN"):
            run.append(c)
            continue
        out += run[::-1] + [c]
        run = []
    return "".join(out + run[::-1])


def source_word_boxes(path):
    """{page: [(x, y, text)]}: pdftotext's words (-bbox) by their centres,
    each in reading order."""
    xml = subprocess.run(["pdftotext", "-bbox", "-enc", "UTF-8", path, "-"], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    out = collections.defaultdict(list)
    for page, body in enumerate(xml.split("<page ")[1:], 1):
        for m in WORD_BOX.finditer(body):
            x0, y0, x1, y1 = map(float, m.groups()[:4])
            out[page].append(((x0 + x1) / 2, (y0 + y1) / 2, logical(html.unescape(m.group(5)))))
    return out


def ruled_out_words(tool, path):
    """The words of the lines the loader leaves out by rule: contents pages,
    running heads and feet, bare page numbers (see --rules). The lines and
    their places come from mutool's text, their words from pdftotext's within
    each line's box: where a font's glyph names are no Unicode names mutool
    gives other letters (Thai set in TeX's fonts) and would leave those words
    counted against the loader."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import coverage  # noqa: E402  (the text layer and the loader's band rule)
    run = subprocess.run([tool, "--jsonl", path], capture_output=True, text=True, errors="replace", check=False)
    first = run.stdout.split("\n", 1)[0]
    contents = set(json.loads(first).get("contents_pages", [])) if first.startswith("{") else set()
    boxes = []
    layer = coverage.text_layer(path, boxes)
    heads = coverage.two_page_heads(layer, boxes)
    placed = source_word_boxes(path)
    out = collections.Counter()
    for page in contents:
        for _, _, t in placed.get(page, []):
            out.update(words(t))
    for i, (page, _, t) in enumerate(layer):
        if page in contents:
            continue
        x0, top, x1, bottom = boxes[i]
        inside = " ".join(w for x, y, w in placed.get(page, []) if x0 <= x <= x1 and top <= y <= bottom)
        key = re.sub(r"\d+", "#", coverage.norm(inside or t))
        if i in heads or re.fullmatch(r"[-–—#ivxlc第页]*", key):
            out.update(words(inside) if inside else words(t))
    return out


def main(argv):
    argv = list(argv)
    by_letters = take_option(argv, "--letters", False)
    rules_tool = take_option(argv, "--rules", True)
    norvane, files, roads, missing = bench_args(argv, "--missing", __doc__)
    scores = {r: [] for r in roads}
    best = {r: [] for r in roads}
    kept = {r: [] for r in roads}
    for path in files:
        want = source_words(path)
        line = [f"{path}: {sum(want.values())} words"]
        want_letters = mutool_letters(path) if by_letters else None
        # pdftotext's words minus those of lines left out by rule.
        rest = None
        if rules_tool:
            rest = want - ruled_out_words(rules_tool, path)
            line.append(f"{sum(want.values()) - sum(rest.values())} of them in lines left out by rule")
        for road in roads:
            got, records, rc = record_words(norvane, path, road == "pipeline")
            s = share(want, got)
            if want:
                scores[road].append(s)
            text = f"{road} {s:.3f} ({records} records{'' if rc == 0 else f', exit {rc}'})"
            if want_letters is not None:
                got_letters = collections.Counter()
                for w, c in got.items():
                    for ch in w:
                        got_letters[ch] += c
                sl = share(want_letters, got_letters)
                text += f", mutool letters {sl:.3f}, best of {max(s, sl):.3f} ({'pdftotext' if s >= sl else 'mutool'})"
                if want:
                    best[road].append(max(s, sl))
            if rest is not None:
                sr = share(rest, got)
                text += f", without them {sr:.3f}"
                if rest:
                    kept[road].append(sr)
            line.append(text)
            if missing:
                base = rest if rest is not None else want
                lost = collections.Counter({w: c - got[w] for w, c in base.items() if c > got[w]})
                line.append("  missing: " + " ".join(f"{w}×{c}" for w, c in lost.most_common(missing)))
        print("; ".join(line), flush=True)
    for road in roads:
        if scores[road]:
            print(f"median {road}: {statistics.median(scores[road]):.3f}, lowest {min(scores[road]):.3f}")
        if best[road]:
            print(f"  best of pdftotext words and mutool letters: median {statistics.median(best[road]):.3f}, "
                  f"lowest {min(best[road]):.3f}")
        if kept[road]:
            print(f"  without lines left out by rule: median {statistics.median(kept[road]):.3f}, "
                  f"lowest {min(kept[road]):.3f}")

if __name__ == "__main__":
    main(sys.argv)

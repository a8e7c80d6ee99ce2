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
words left in), reference only ones apart (see below).

pdftotext is no ground truth: where a font's own Unicode map leaves codes out
it reads them as the Latin letters of their codes (Arabic set with the arabi
package), it cuts fully vowelled Arabic words at their marks, and where a
lam-alef is one glyph mapped to both letters (office suites draw it so) it
reads them the wrong way round ("عالمة" for "علامة"): a record that reads
it rightly loses that word here. Two more
figures show what such a file really loses: --letters and the agreed share
(see "Reference only").

--letters: the letters and digits of mutool's text (`mutool draw -F txt`),
  each counted alone and in any order, found among those of the records. It
  reads a font's glyph names where its map is silent, but glues or reverses
  right-to-left words, so only letters are compared; a text that loses or
  garbles glyphs scores low all the same, and a glyph mutool cannot name
  (U+FFFD) counts as a letter not found. Printed with "best of": the higher
  of the two references and which one it is.
--rules RECORDS_TOOL: the share found again without the words of lines the
  loader leaves out by rule, in pdftotext's counts: the contents of pages it
  takes for contents pages (as RECORDS_TOOL, bench_pdfloader_records, reports
  them),
  running heads and feet and bare page numbers (found in mutool's structured
  text by the rule of coverage.py; their words are pdftotext's inside each
  line's box), and the content of each record the loader drops for
  repeating an earlier record (a paragraph shown twice, a head kept once;
  as RECORDS_TOOL reports them). The same words are left out for both
  roads; how many is printed.

Reference only. The agreed figure ("agreed") leaves out the words pdftotext
alone reads: an occurrence of a pdftotext word that the records do not hold
and that no second reading of its page gives counts as "reference only" and
is printed in a column of its own (with --missing N, the N most frequent of
them). The second readings are
- pdfminer's (python3-pdfminer): each glyph's text whole, a right-to-left
  word's glyphs put back in reading order (or kept as placed, for a listing
  that sets them left to right), turned pages read upright;
- mutool's lines, for words with no right-to-left letter (it glues
  right-to-left words and turns their letters around);
- on pages neither of those reads cleanly, the letters of mutool's glyphs,
  each from its font's map or, where that is silent, from the glyph's name
  (Thai set in TeX's fonts), for words of one letter.
A word a line ends in before a hyphen, joined to the next line's first,
counts as read too (pdftotext joins them), so do two neighbouring
right-to-left words as one (a non-joiner inside a Persian word leaves a gap
pdfminer may take for a blank), and so does a word with a TeX
accent set as a glyph of its own put on its letter ("Fran¸cois"). A reading can deny a word only
on a page it reads cleanly: pdfminer with no glyph without text
("(cid:N)"), mutool's lines with no U+FFFD, the glyph letters with every
glyph named; where no reading can, the word counts as in the main figure.
So a word both pdftotext and a second reading give, and the records do
not, stays a loss. Words are counted per page for this and as a whole for
the shares.

Prints one line per file: words, share found by each road, how many words
are reference only and the agreed share, and the medians.
"""
import collections
import functools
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
# A dotless i or j under an accent is the accented letter (typesetters build
# "í" from a dotless i and an accent, and some readers keep the two).
DOTLESS = re.compile("([\u0131\u0237])(?=[\u0300-\u036f])")
UNSPACED = re.compile("([\u0e00-\u0eff\u1000-\u109f\u1780-\u17ff\u3040-\u30ff\u3400-\u4dbf"
                      "\u4e00-\u9fff\uf900-\ufaff])")


def word_sequence(text):
    """The words of `text` in text order."""
    text = DOTLESS.sub(lambda m: "i" if m.group(1) == "\u0131" else "j", text)
    text = unicodedata.normalize("NFKC", text)
    text = "".join(c for c in text if unicodedata.category(c) not in ("Mn", "Me") and c not in JOINERS)
    text = "".join(" " if unicodedata.category(c) == "Cf" else c for c in text)
    text = UNSPACED.sub(r" \1 ", text)
    return [w.casefold() for w in WORD.findall(text) if not w == "_"]


def words(text):
    return collections.Counter(word_sequence(text))


def source_pages(path):
    """pdftotext's words, one Counter per page."""
    out = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    pages = [words(page) for page in out.split("\f")]
    return pages[:-1] if len(pages) > 1 and not pages[-1] else pages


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


def right_to_left(text):
    return any(unicodedata.bidirectional(c) in ("R", "AL") for c in text)


def logical(glyphs):
    """A word whose glyphs (each one's text) stand in the order they do on the
    page, left to right, in reading order: a right-to-left word's glyphs are
    turned around, while the runs of digits and Latin letters inside it keep
    their order, and so does the text of each glyph (a lam-alef drawn as one
    glyph reads lam, alef)."""
    if not right_to_left("".join(glyphs)):
        return "".join(glyphs)
    out, run = [], []
    for g in glyphs[::-1]:
        if all(unicodedata.bidirectional(c) in ("L", "EN", "AN") for c in g):
            run.append(g)
            continue
        out += run[::-1] + [g]
        run = []
    return "".join(out + run[::-1])


def source_word_boxes(path):
    """{page: [(x, y, text)]}: pdftotext's words (-bbox) by their centres,
    each in reading order. Two right-to-left words of one line whose boxes
    touch or overlap are one: pdftotext's text reads them so (a Persian word
    whose parts a non-joiner keeps apart, "چیز‌هایی", has its parts drawn
    with no gap between them)."""
    xml = subprocess.run(["pdftotext", "-bbox", "-enc", "UTF-8", path, "-"], capture_output=True, text=True,
                         errors="replace", check=False).stdout
    out = collections.defaultdict(list)
    for page, body in enumerate(xml.split("<page ")[1:], 1):
        placed = []
        for m in WORD_BOX.finditer(body):
            x0, y0, x1, y1 = map(float, m.groups()[:4])
            glyphs = list(html.unescape(m.group(5)))
            if placed:
                px0, py0, px1, py1, before = placed[-1]
                if (abs(py0 - y0) < 0.5 and abs(py1 - y1) < 0.5
                        and max(px0, x0) - min(px1, x1) < 0.05 * (y1 - y0)
                        and right_to_left("".join(before)) and right_to_left("".join(glyphs))):
                    # Each word's glyphs stand as placed, left to right.
                    joined = before + glyphs if px0 < x0 else glyphs + before
                    placed[-1] = (min(px0, x0), y0, max(px1, x1), y1, joined)
                    continue
            placed.append((x0, y0, x1, y1, glyphs))
        for x0, y0, x1, y1, glyphs in placed:
            out[page].append(((x0 + x1) / 2, (y0 + y1) / 2, logical(glyphs)))
    return out


PRESENTATION = re.compile("[\ufb50-\ufdff\ufe70-\ufeff]")
HYPHENS = ("-", "\u2010", "\u00ad")


# Spacing accents and the marks they stand for.
ACCENTS = dict(zip("\u00b8\u00a8\u00b4`\u02c6\u02dc\u00af\u02d8\u02d9\u02da\u02dd\u02c7",
                   "\u0327\u0308\u0301\u0300\u0302\u0303\u0304\u0306\u0307\u030a\u030b\u030c"))
SPACING_ACCENT = "[" + "".join(ACCENTS) + "]"


def reading_words(lines, keep=lambda word: True):
    """The words `keep` takes of a second reading's lines, and the words a
    line ending in a hyphen makes with the next line's first (pdftotext joins
    those), and two neighbouring right-to-left words as one (a word with a
    zero-width non-joiner inside, "حروف‌چینی", leaves a gap there). A TeX
    accent set as a glyph of its own reads as a spacing accent
    beside its letter: either way round it is put on the letter too (so
    does pdftotext, "Fran¸cois" is "François")."""
    def marks(m):
        accent, letter = (m.group(1), m.group(2)) if m.group(1) in ACCENTS else (m.group(2), m.group(1))
        return letter + ACCENTS[accent]

    out = collections.Counter()
    for read in (lines, [re.sub(f"({SPACING_ACCENT})(\\w)", marks, t) for t in lines],
                 [re.sub(f"(\\w)({SPACING_ACCENT})", marks, t) for t in lines]):
        got, joined = collections.Counter(), collections.Counter()
        seen = [[w for w in word_sequence(t) if keep(w)] for t in read]
        for k, line in enumerate(seen):
            got.update(line)
            if line and k + 1 < len(seen) and seen[k + 1] and read[k].rstrip().endswith(HYPHENS):
                got[line[-1] + seen[k + 1][0]] += 1
            for a, b in zip(line, line[1:]):
                if right_to_left(a) and right_to_left(b):
                    joined.update((a + b, b + a))
        out |= got | joined
    return out


def pdfminer_pages(path):
    """[(words, clean)] per page of pdfminer's reading (see "Reference only");
    empty when pdfminer is missing or fails on the file."""
    try:
        from pdfminer.converter import PDFPageAggregator
        from pdfminer.layout import LAParams, LTAnno, LTChar, LTTextLine
        from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
        from pdfminer.pdfpage import PDFPage
    except ImportError:
        return []

    def lines(item):
        if isinstance(item, LTTextLine):
            yield item
            return
        for child in getattr(item, "_objs", []):
            yield from lines(child)

    out = []
    manager = PDFResourceManager()
    device = PDFPageAggregator(manager, laparams=LAParams())
    interpreter = PDFPageInterpreter(manager, device)
    try:
        with open(path, "rb") as f:
            for page in PDFPage.get_pages(f):
                page.rotate = 0  # read a turned page upright, as the loader does
                interpreter.process_page(page)
                read, placed, clean = [], [], True
                for line in lines(device.get_result()):
                    word, texts, as_placed = [], [], []
                    for g in list(line) + [None]:
                        text = g.get_text() if isinstance(g, (LTChar, LTAnno)) else " "
                        if text.startswith("(cid:"):
                            clean = False
                        if text.isspace() or not text:
                            texts.append(logical(word))
                            if not PRESENTATION.search("".join(word)):
                                as_placed.append("".join(word))
                            word = []
                        else:
                            word.append(text)
                    read.append(" ".join(texts))
                    placed.append(" ".join(as_placed))
                # Right-to-left letters set left to right in their reading
                # order (a typewriter listing) read rightly as placed; letters
                # in their joined forms were shaped, so set right to left.
                got, also = reading_words(read), reading_words(placed)
                out.append((got | also, clean))
    except Exception:  # noqa: BLE001  (a witness that cannot read the file is no witness)
        return []
    return out


def mutool_pages(path):
    """[(words, clean)] per page of mutool's lines, words with a
    right-to-left letter left out (see "Reference only")."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import coverage  # noqa: E402  (mutool's text layer)
    try:
        layer = coverage.text_layer(path)
    except (subprocess.CalledProcessError, ValueError, SyntaxError):
        return []
    pages = [[] for _ in range(max((p for p, _, _ in layer), default=0))]
    for page, _, t in layer:
        pages[page - 1].append(t)
    return [(reading_words(read, lambda w: not right_to_left(w)), not any("\ufffd" in t for t in read))
            for read in pages]


GLYPH = re.compile(r'<g unicode="([^"]*)" glyph="([^"]*)"')


def glyph_name_letter(name):
    """The character a glyph name stands for: "uniXXXX", "uXXXX[XX]", or the
    character whose Unicode name it spells in camel case
    ("ThaiCharacterKoKai"; an underscore stands for a hyphen, and up to two
    last words naming a form of the glyph, "...MaiThoLowLeft", may follow),
    or else the one character whose name has the same first two words and
    ends in the same word ("ThaiCharacterPhoPla" misspells PO PLA), or None."""
    name = name.split(".")[0]
    code = re.fullmatch(r"uni([0-9A-F]{4})|u([0-9A-F]{4,6})", name)
    if code:
        value = int(code.group(1) or code.group(2), 16)
        return chr(value) if value < 0x110000 else None
    name = name.replace("_", "-")
    parts = re.findall(r"-?[A-Z][a-z0-9]*|-?[a-z0-9]+", name)
    for cut in range(len(parts), max(len(parts) - 3, 2), -1):
        spelled = " ".join(parts[:cut]).replace(" -", "-").upper()
        try:
            return unicodedata.lookup(spelled)
        except KeyError:
            pass
        words_of = spelled.split()
        if len(words_of) > 2:
            found = [c for c in named_like(tuple(words_of[:2])) if unicodedata.name(c).endswith(" " + words_of[-1])]
            if len(found) == 1:
                return found[0]
    return None


@functools.lru_cache(maxsize=None)
def named_like(first_words):
    """The characters of the Basic Multilingual Plane whose names begin with
    `first_words`."""
    head = " ".join(first_words) + " "
    return [chr(c) for c in range(0x10000) if unicodedata.name(chr(c), "").startswith(head)]


def glyph_pages(path):
    """[(letters, clean)] per page: the letters of the page's glyphs, each
    read from its font's map or, where that is silent, from the glyph's name
    (mutool trace). A page is read cleanly when every glyph is."""
    out = []
    run = subprocess.run(["mutool", "trace", path], capture_output=True, text=True, errors="replace", check=False)
    for line in run.stdout.splitlines():
        if line.startswith("<page "):
            out.append([collections.Counter(), True])
            continue
        m = GLYPH.search(line)
        if not m or not out:
            continue
        text = html.unescape(m.group(1))
        if not text or "\ufffd" in text:
            text = glyph_name_letter(m.group(2)) or ""
            out[-1][1] = out[-1][1] and bool(text)
        out[-1][0].update(letters(text))
    return [tuple(page) for page in out]


def reference_only(pages, witnesses):
    """Per word, how many of pdftotext's occurrences no second reading gives.
    `pages` are pdftotext's words per page; `witnesses` are (which words the
    reading judges, [(words, clean)] per page, whether it is read only on
    pages no other reading reads cleanly). A reading judges a word on a page
    it reads cleanly; where none judges a word, none of it is reference
    only."""
    out = collections.Counter()
    for i, want in enumerate(pages):
        seen = [(judges, reading[i]) for judges, reading, fallback in witnesses
                if i < len(reading) and not fallback]
        if not any(clean for _, (_, clean) in seen):
            seen = [(judges, reading[i]) for judges, reading, _ in witnesses if i < len(reading)]
        for word, n in want.items():
            if not any(clean and judges(word) for judges, (_, clean) in seen):
                continue
            given = max(got[word] for _, (got, _) in seen)
            if n > given:
                out[word] += n - given
    return out


def ruled_out_words(tool, path):
    """The words of the lines the loader leaves out by rule: contents pages,
    running heads and feet, bare page numbers, records that repeat an earlier
    one (see --rules). The lines and
    their places come from mutool's text, their words from pdftotext's within
    each line's box: where a font's glyph names are no Unicode names mutool
    gives other letters (Thai set in TeX's fonts) and would leave those words
    counted against the loader."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import coverage  # noqa: E402  (the text layer and the loader's band rule)
    run = subprocess.run([tool, "--jsonl", path], capture_output=True, text=True, errors="replace", check=False)
    first = run.stdout.split("\n", 1)[0]
    head = json.loads(first) if first.startswith("{") else {}
    contents = coverage.contents_spans(head)
    boxes = []
    layer = coverage.text_layer(path, boxes)
    heads = coverage.two_page_heads(layer, boxes)
    placed = source_word_boxes(path)
    out = collections.Counter()
    for text in head.get("repeats", []):
        out.update(words(text))
    for page in contents:
        for x, y, t in placed.get(page, []):
            if coverage.in_contents(contents, page, (x, y, x, y)):
                out.update(words(t))
    for i, (page, _, t) in enumerate(layer):
        if coverage.in_contents(contents, page, boxes[i]):
            continue
        x0, top, x1, bottom = boxes[i]
        inside = " ".join(w for x, y, w in placed.get(page, []) if x0 <= x <= x1 and top <= y <= bottom)
        key = re.sub(r"\d+", "#", coverage.norm(inside or t))
        if i in heads or re.fullmatch(r"[-–—#ivxlc第页]*", key):
            out.update(words(inside) if inside else words(t))
    return out


def misread(base, got, unconfirmed):
    """The occurrences of `base` that are reference only: missing from the
    records and given by no second reading."""
    return collections.Counter({w: min(c - got[w], unconfirmed[w]) for w, c in base.items()
                                if c > got[w] and unconfirmed[w]})


def main(argv):
    argv = list(argv)
    by_letters = take_option(argv, "--letters", False)
    rules_tool = take_option(argv, "--rules", True)
    norvane, files, roads, missing = bench_args(argv, "--missing", __doc__)
    figures = collections.defaultdict(list)
    for path in files:
        pages = source_pages(path)
        want = sum(pages, collections.Counter())
        unconfirmed = reference_only(pages, [(lambda w: True, pdfminer_pages(path), False),
                                             (lambda w: not right_to_left(w), mutool_pages(path), False),
                                             (lambda w: len(w) == 1, glyph_pages(path), True)])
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
            alone = misread(want, got, unconfirmed)
            agreed = share(want - alone, got)
            if want:
                figures[road, "all"].append(s)
                figures[road, "agreed"].append(agreed)
            text = (f"{road} {s:.3f} ({records} records{'' if rc == 0 else f', exit {rc}'}), "
                    f"reference only {sum(alone.values())}, agreed {agreed:.3f}")
            if want_letters is not None:
                got_letters = collections.Counter()
                for w, c in got.items():
                    for ch in w:
                        got_letters[ch] += c
                sl = share(want_letters, got_letters)
                text += f", mutool letters {sl:.3f}, best of {max(s, sl):.3f} ({'pdftotext' if s >= sl else 'mutool'})"
                if want:
                    figures[road, "best"].append(max(s, sl))
            base = want - alone
            if rest is not None:
                kept_alone = misread(rest, got, unconfirmed)
                base = rest - kept_alone
                sr, ar = share(rest, got), share(base, got)
                text += f", without them {sr:.3f}, agreed {ar:.3f}"
                if rest:
                    figures[road, "kept"].append(sr)
                    figures[road, "kept agreed"].append(ar)
            line.append(text)
            if missing:
                lost = collections.Counter({w: c - got[w] for w, c in base.items() if c > got[w]})
                line.append("  missing: " + " ".join(f"{w}×{c}" for w, c in lost.most_common(missing)))
                line.append("  reference only: " + " ".join(f"{w}×{c}" for w, c in alone.most_common(missing)))
        print("; ".join(line), flush=True)
    labels = {"all": "", "agreed": "  against the agreed reference: ",
              "best": "  best of pdftotext words and mutool letters: ",
              "kept": "  without lines left out by rule: ", "kept agreed": "  without them, agreed: "}
    for road in roads:
        for key, label in labels.items():
            got = figures[road, key]
            if got:
                print(f"{label or f'median {road}: '}{'median ' if label else ''}{statistics.median(got):.3f}, "
                      f"lowest {min(got):.3f}")


if __name__ == "__main__":
    main(sys.argv)

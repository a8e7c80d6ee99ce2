#!/usr/bin/python3
"""Words of pdftotext found in the records of both PDF roads.

    bench/pdfloader/words.py NORVANE [--pipeline] [--missing N] FILE...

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
prints the N most frequent missing words per road.

Prints one line per file: words, share found by each road, and the median.
"""
import collections
import json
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


def main(argv):
    norvane, files, roads, missing = bench_args(argv, "--missing", __doc__)
    scores = {r: [] for r in roads}
    for path in files:
        want = source_words(path)
        line = [f"{path}: {sum(want.values())} words"]
        for road in roads:
            got, records, rc = record_words(norvane, path, road == "pipeline")
            s = share(want, got)
            if want:
                scores[road].append(s)
            line.append(f"{road} {s:.3f} ({records} records{'' if rc == 0 else f', exit {rc}'})")
            if missing:
                lost = collections.Counter({w: c - got[w] for w, c in want.items() if c > got[w]})
                line.append("  missing: " + " ".join(f"{w}×{c}" for w, c in lost.most_common(missing)))
        print("; ".join(line), flush=True)
    for road in roads:
        if scores[road]:
            print(f"median {road}: {statistics.median(scores[road]):.3f}, lowest {min(scores[road]):.3f}")


if __name__ == "__main__":
    main(sys.argv)

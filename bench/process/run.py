#!/usr/bin/python3
"""Whole-process benchmark: what a user waits for, program start to exit.

Each case runs `norvane` and its peers as separate processes, alternating
(norvane, peer 1, peer 2, ..., then again), RUNS rounds; each figure is the
median wall time and the median peak resident memory of its process
(the child's own high-water mark, as the kernel reports it on exit).

Prints one markdown table ready to paste into the README, then the exact
commands behind each column. Called by bench/process/run.sh, which finds or
builds the program; run that instead.

    run.py --build BUILD [--runs N] [--data DIR] [--only CASE,...]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
PY = "/usr/bin/python3"  # Debian's interpreter: the peers are its packages

# Real documents from Debian documentation packages, with the package that
# ships each. `NORVANE_BENCH_DOCS=1 bash scripts/install-deps.sh` installs them.
DOCUMENTS = {
    "manual": ("/usr/share/doc/r-doc-pdf/manual/R-intro.pdf", "r-doc-pdf",
               "English manual, 113 pages"),
    "tables": ("/usr/share/doc/r-doc-pdf/manual/R-exts.pdf", "r-doc-pdf",
               "English manual with tables, 236 pages"),
    "reference": ("/usr/share/debian-reference/debian-reference.en.pdf", "debian-reference-en",
                  "English reference manual with many links, 261 pages"),
    "chinese": ("/usr/share/doc/texlive-doc/latex/lshort-chinese/lshort-zh-cn.pdf",
                "texlive-lang-chinese", "Chinese book, 139 pages"),
    "pictures": ("/usr/share/doc/texlive-doc/latex/hagenberg-thesis/hagenberg-thesis-tutorial.pdf",
                 "texlive-publishers-doc", "book with 11 captioned pictures, 96 pages"),
}

PYMUPDF = ("import sys, fitz\n"
           "d = fitz.open(sys.argv[1])\n"
           "for p in d: p.get_text('dict')\n")
PDFMINER = ("import sys\n"
            "from pdfminer.high_level import extract_pages\n"
            "from pdfminer.layout import LAParams\n"
            "for _ in extract_pages(sys.argv[1], laparams=LAParams(line_margin=0.1)): pass\n")
PYDOCX = ("import sys, docx\n"
          "d = docx.Document(sys.argv[1])\n"
          "n = sum(len(p.text) for p in d.paragraphs)\n"
          "for t in d.tables:\n"
          "    for r in t.rows:\n"
          "        for c in r.cells: n += len(c.text)\n")


def have_module(name):
    return subprocess.run([PY, "-c", "import " + name], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def have_program(name):
    return any(os.access(os.path.join(d, name), os.X_OK) for d in os.environ.get("PATH", "").split(":"))


class Command:
    """One program of a case: its argument vector and how it is shown."""

    def __init__(self, name, argv, shown, missing=None):
        self.name, self.argv, self.shown, self.missing = name, argv, shown, missing
        self.walls, self.peaks, self.failed = [], [], None

    def run_once(self):
        with tempfile.TemporaryFile() as err:
            start = time.perf_counter()
            proc = subprocess.Popen(self.argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            # wait4 gives this child's own peak memory, not the harness's.
            _, status, usage = os.wait4(proc.pid, 0)
            wall = time.perf_counter() - start
            proc.returncode = os.waitstatus_to_exitcode(status)
            if proc.returncode != 0:
                err.seek(0)
                tail = err.read().decode("utf-8", "replace").strip().splitlines()[-1:] or [""]
                self.failed = "exit %d: %s" % (proc.returncode, tail[0][:160])
        self.walls.append(wall)
        self.peaks.append(usage.ru_maxrss / 1024.0)  # KiB -> MiB

    @property
    def wall(self):
        return statistics.median(self.walls)

    @property
    def peak(self):
        return statistics.median(self.peaks)


class Case:
    def __init__(self, key, title, commands, target, pages=None):
        self.key, self.title, self.commands, self.target, self.pages = key, title, commands, target, pages


def fmt_wall(s):
    return "%.0f ms" % (s * 1000) if s < 1 else "%.2f s" % s


def cell(cmd, ours):
    if cmd is None:
        return "—"
    if cmd.missing:
        return "— (%s)" % cmd.missing
    if cmd.failed:
        return "failed (%s)" % cmd.failed
    text = "%s, %.0f MB" % (fmt_wall(cmd.wall), cmd.peak)
    if ours is not None and ours is not cmd and not ours.failed and not ours.missing:
        r = ours.wall / cmd.wall
        text += "; norvane %.2f× its time" % r if r >= 1 else "; norvane %.2f× faster" % (1 / r)
    return text


def ours_cell(cmd, pages):
    if cmd.missing:
        return "— (%s)" % cmd.missing
    if cmd.failed:
        return "failed (%s)" % cmd.failed
    text = "%s, %.0f MB" % (fmt_wall(cmd.wall), cmd.peak)
    if pages:
        text += " (%.2f ms/page)" % (cmd.wall * 1000 / pages)
    return text


def pdf_pages(path):
    out = subprocess.run(["mutool", "info", path], capture_output=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return None


def norvane_load(norvane, path, shown):
    return Command("norvane", [norvane, "load", path, "--output", "/dev/null"],
                   "norvane load %s --output /dev/null" % shown)


def pdf_peers(path, shown, with_pdfminer=True):
    peers = {}
    peers["mutool"] = Command("mutool", ["mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", path],
                              "mutool draw -q -F stext -o /dev/null %s" % shown,
                              None if have_program("mutool") else "mupdf-tools missing")
    peers["pymupdf"] = Command("PyMuPDF", [PY, "-c", PYMUPDF, path],
                               "/usr/bin/python3 -c \"for p in fitz.open(F): p.get_text('dict')\"",
                               None if have_module("fitz") else "python3-fitz missing")
    if with_pdfminer:
        peers["pdfminer"] = Command("pdfminer.six", [PY, "-c", PDFMINER, path],
                                    "/usr/bin/python3 -c \"for _ in extract_pages(F, laparams=LAParams(line_margin=0.1)): pass\"",
                                    None if have_module("pdfminer") else "python3-pdfminer missing")
    return peers


def make_inputs(data, build):
    """Generated inputs, kept in DATA between runs."""
    data.mkdir(parents=True, exist_ok=True)
    big = data / "text_2000.pdf"
    if not big.exists():
        # The structured loader benchmark's generator writes all its sizes.
        subprocess.run([PY, str(ROOT / "bench/pdfloader/make_bench_pdf.py"), str(data)], check=True)
    small = data / "one_paragraph.docx"
    if not small.exists():
        subprocess.run([PY, "-c", "import sys, docx\nd = docx.Document()\n"
                        "d.add_paragraph('One paragraph of text, the smallest useful Word document.')\n"
                        "d.save(sys.argv[1])\n", str(small)], check=True)
    words = data / "bench_200.docx"
    if not words.exists():
        subprocess.run([PY, str(ROOT / "bench/docx/make_bench_docx.py"), str(words), "200"], check=True)
    return big, small, words


def build_cases(args):
    norvane = str(args.build / "norvane")
    cases = []
    cases.append(Case("startup", "start-up: `norvane --help` / `norvane modules`",
                      {"norvane": Command("norvane", [norvane, "--help"], "norvane --help"),
                       "modules": Command("norvane modules", [norvane, "modules"], "norvane modules")},
                      "< 15 ms each"))
    skipped = []
    for key, (path, package, title) in DOCUMENTS.items():
        if not os.path.exists(path):
            skipped.append("%s: %s not found (package %s; `NORVANE_BENCH_DOCS=1 bash scripts/install-deps.sh`)"
                           % (key, path, package))
            continue
        shown = os.path.basename(path)
        commands = {"norvane": norvane_load(norvane, path, "F")}
        if key == "pictures":
            # The structured loader always recognises captioned pictures; the
            # same loader without OCR is the benchmark program with its OCR hook
            # set to a no-op, also timed as a whole process.
            commands["no_ocr"] = Command("norvane, no OCR",
                                         [str(args.build / "bench/bench_pdfloader"), "--runs", "1", path],
                                         "bench/bench_pdfloader --runs 1 F")
        commands.update(pdf_peers(path, "F"))
        target = "≤ 1.0× mutool, ≤ 1.5× PyMuPDF"
        if key == "pictures":
            target = "with OCR ≤ 3× without"
        cases.append(Case(key, "%s: `%s` (%s)" % (title, shown, package), commands, target,
                          pdf_pages(path) if have_program("mutool") else None))
    big, small, words = make_inputs(args.data, args.build)
    commands = {"norvane": norvane_load(norvane, str(big), "F")}
    commands.update(pdf_peers(str(big), "F", with_pdfminer=False))
    cases.append(Case("2000", "generated 2,000-page PDF: `text_2000.pdf` (bench/pdfloader/make_bench_pdf.py)",
                      commands, "≤ 1.5 ms/page, < 400 MB", 2000))
    for key, path, title, target in (
            ("docx1", small, "Word, one paragraph: `one_paragraph.docx` (python3-docx)", "< 30 ms"),
            ("docx200", words, "Word, 200 pages: `bench_200.docx` (bench/docx/make_bench_docx.py)",
             "≥ 5× faster than python-docx")):
        cases.append(Case(key, title, {
            "norvane": norvane_load(norvane, str(path), "F"),
            "pydocx": Command("python-docx", [PY, "-c", PYDOCX, str(path)],
                              "/usr/bin/python3 -c \"d = docx.Document(F); paragraphs' and table cells' text\"",
                              None if have_module("docx") else "python3-docx missing")}, target))
    if args.only:
        keep = set(args.only.split(","))
        cases = [c for c in cases if c.key in keep]
    return cases, skipped


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", type=Path, required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--data", type=Path)
    ap.add_argument("--only", help="comma-separated case keys: startup, manual, tables, reference, chinese, "
                    "pictures, 2000, docx1, docx200")
    args = ap.parse_args()
    args.build = args.build.resolve()
    if args.data is None:
        args.data = args.build / "bench-pdfloader-data"
    cases, skipped = build_cases(args)
    load_before = loadavg()
    for case in cases:
        active = [c for c in case.commands.values() if not c.missing]
        for _ in range(args.runs):
            for cmd in active:
                cmd.run_once()
        print("  done: %s" % case.key, file=sys.stderr, flush=True)
    load_after = loadavg()

    print("Whole process, median of %d alternating runs: wall time, peak memory (MB = MiB of resident "
          "memory); \"norvane N× its time\" is norvane's wall time over the peer's. %d cores, load average %s before, "
          "%s after." % (args.runs, os.cpu_count() or 0, load_before, load_after))
    print()
    print("| case | norvane | `mutool draw -F stext` | PyMuPDF `get_text('dict')` | pdfminer.six | python-docx | target |")
    print("|---|---|---|---|---|---|---|")
    for case in cases:
        c = case.commands
        ours = c["norvane"]
        first = ours_cell(ours, case.pages)
        if "modules" in c:
            first = "`--help` %s; `modules` %s" % (ours_cell(ours, None), ours_cell(c["modules"], None))
        if "no_ocr" in c:
            no = c["no_ocr"]
            first += " with OCR; %s without" % ours_cell(no, None)
            if not no.failed and not ours.failed:
                first += " (%.1f×)" % (ours.wall / no.wall)
        cols = [cell(c.get(k), ours) for k in ("mutool", "pymupdf", "pdfminer", "pydocx")]
        print("| %s | %s | %s | %s |" % (case.title, first, " | ".join(cols), case.target))
    print()
    print("Produced by `bash bench/process/run.sh BUILD_DIR`; each column runs (`norvane` is "
          "BUILD_DIR/norvane, F the case's file):")
    seen = set()
    for case in cases:
        for cmd in case.commands.values():
            if (cmd.name, cmd.shown) not in seen:
                seen.add((cmd.name, cmd.shown))
                print("- %s: `%s`" % (cmd.name, cmd.shown))
    for s in skipped:
        print("- skipped %s" % s)
    failed = [c for case in cases for c in case.commands.values() if c.failed]
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

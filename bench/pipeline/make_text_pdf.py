#!/usr/bin/python3
"""Writes a text-layer PDF of N pages with mutool create: each page a numbered
heading and two paragraphs of varied words (Times, 11 pt).
Usage: make_text_pdf.py N OUT.pdf"""
import os
import random
import subprocess
import sys
import tempfile

WORDS = ("river stone market winter garden signal harbor copper lantern meadow pilot orange bridge castle violet "
         "forest silver thunder canvas mirror planet candle saddle timber voyage marble falcon measure report "
         "season yield sample method result section figure table").split()


def page(n, rng):
    out = ["%%MediaBox 0 0 595 842", "%%Font F1 Times-Roman", "%%Font F2 Helvetica-Bold", "BT /F2 16 Tf 72 780 Td",
           f"({n}. Chapter {n}) Tj ET"]
    y = 750
    for _ in range(2):
        for i in range(18):
            line = " ".join(rng.choice(WORDS) for _ in range(12))
            if i == 17:
                line = line[: len(line) // 2] + "."
            out.append(f"BT /F1 11 Tf 72 {y} Td ({line}) Tj ET")
            y -= 15
        y -= 12
    return "\n".join(out) + "\n"


def main():
    n, dest = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as work:
        names = []
        for i in range(1, n + 1):
            name = os.path.join(work, f"p{i}.txt")
            with open(name, "w") as f:
                f.write(page(i, rng))
            names.append(name)
        subprocess.run(["mutool", "create", "-o", dest] + names, check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()

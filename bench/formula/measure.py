"""Formula recall on counted pages and the share of found formulas the latex
program compiles.

  measure.py BENCH_FORMULAS PAGES_JSON [--show N]

Recall: the display lines found (found formulas grouped by shared height)
against the lines counted by eye in PAGES_JSON, page by page; a page with more
lines found than counted adds to "extra". Compile rate: every formula found in
the "whole" documents, set alone as \\[ ... \\] in an article and run through
`latex -halt-on-error` (3 at a time). --show N prints N formulas that failed.
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile


def found(bench, path, first=None, last=None):
    cmd = [bench, path] + ([str(first), str(last)] if first else [])
    out = subprocess.run(cmd, capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


def lines(items):
    """Found formulas grouped into display lines by shared height."""
    bands = []
    for item in sorted(items, key=lambda j: j["bbox"][1]):
        y0, y1 = item["bbox"][1], item["bbox"][3]
        for band in bands:
            shared = min(band[1], y1) - max(band[0], y0)
            if shared > 0.5 * min(band[1] - band[0], y1 - y0):
                band[0], band[1] = min(band[0], y0), max(band[1], y1)
                break
        else:
            bands.append([y0, y1])
    return len(bands)


def compiles(latex):
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "f.tex"), "w", encoding="utf-8") as f:
            f.write("\\documentclass{article}\n\\pagestyle{empty}\n\\begin{document}\n\\[ "
                    + latex + " \\]\n\\end{document}\n")
        r = subprocess.run(["latex", "-interaction=batchmode", "-halt-on-error", "-no-shell-escape", "f.tex"],
                           cwd=work, capture_output=True, timeout=60)
        return r.returncode == 0


def main():
    bench, pages_json = sys.argv[1], sys.argv[2]
    show = int(sys.argv[sys.argv.index("--show") + 1]) if "--show" in sys.argv else 0
    pages = json.load(open(pages_json))
    counted = hit = extra = 0
    print("recall on counted pages (display lines):")
    for doc in pages["documents"]:
        if not os.path.exists(doc["path"]):
            print(f"  {doc['path']}: missing (package {doc['package']})")
            continue
        for page, want in doc["pages"].items():
            got = lines(found(bench, doc["path"], int(page), int(page)))
            counted += want
            hit += min(got, want)
            extra += max(0, got - want)
            print(f"  {os.path.basename(doc['path'])} p{page}: counted {want}, found {got}")
    if counted:
        print(f"recall {hit}/{counted} = {hit / counted:.3f}; extra lines {extra}")
    formulas = []
    for path in pages["whole"]:
        if os.path.exists(path):
            got = found(bench, path)
            print(f"{os.path.basename(path)}: {len(got)} formulas")
            formulas += got
    with concurrent.futures.ThreadPoolExecutor(3) as pool:
        ok = list(pool.map(lambda j: compiles(j["latex"]), formulas))
    print(f"compile rate {sum(ok)}/{len(ok)} = {sum(ok) / max(1, len(ok)):.3f}")
    failed = [j for j, good in zip(formulas, ok) if not good]
    for j in failed[:show]:
        print(f"  failed p{j['page']}: {j['latex']}")


if __name__ == "__main__":
    main()

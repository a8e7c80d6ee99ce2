#!/usr/bin/python3
"""Densest pages of real PDFs: glyphs and drawing calls per page, as
`mutool trace` reports the device calls. The basis of the page work limits.

    /usr/bin/python3 bench/hostile/page_density.py [N | FILE.pdf ...]
        (the N largest PDFs under /usr/share/doc, default 40, or the files named)
"""
import os
import re
import subprocess
import sys

CALLS = re.compile(rb"<(fill_path|stroke_path|clip_path|clip_stroke_path|fill_text|stroke_text|clip_text|"
                   rb"clip_stroke_text|ignore_text|fill_shade|fill_image|fill_image_mask|clip_image_mask|begin_tile)\b")
GLYPH = re.compile(rb"<g ")


def pdfs(limit):
    found = []
    for root, _, files in os.walk("/usr/share/doc"):
        for f in files:
            if f.endswith(".pdf"):
                p = os.path.join(root, f)
                found.append((os.path.getsize(p), p))
    return [p for _, p in sorted(found, reverse=True)[:limit]]


def main():
    args = sys.argv[1:]
    files = args if args and not args[0].isdigit() else pdfs(int(args[0]) if args else 40)
    best_chars, best_calls = (0, ""), (0, "")
    for path in files:
        try:
            # The first 300 pages: a trace runs to megabytes per page.
            out = subprocess.run(["mutool", "trace", path, "1-300"], capture_output=True, timeout=600).stdout
        except subprocess.TimeoutExpired:
            print("timeout:", path)
            continue
        for n, page in enumerate(out.split(b"<page ")[1:], 1):
            chars, calls = len(GLYPH.findall(page)), len(CALLS.findall(page))
            if chars > best_chars[0]:
                best_chars = (chars, "%s page %d" % (path, n))
            if calls > best_calls[0]:
                best_calls = (calls, "%s page %d" % (path, n))
    print("most glyphs on a page: %d (%s)" % best_chars)
    print("most drawing calls on a page: %d (%s)" % best_calls)


if __name__ == "__main__":
    main()

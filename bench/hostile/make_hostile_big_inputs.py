#!/usr/bin/python3
"""Small files with one very large thing inside, for bench/hostile/run.sh,
written into DIR once:
  run_9m.docx       one run of 9,000,000 letters without a space, text before
                    and after it (kept whole)
  runs_2x9m.docx    one paragraph of two such runs, 18,000,000 letters (kept)
  run_10m.docx      one run of 10 MiB of letters (past the 10,000,000 bytes
                    one XML text may hold: refused)
  run_20m.docx      the same, 20 MiB
  run_300m.docx     the same, 300 MiB (about 3 MB on disk)
  rows_10m.csv      10,000,000 rows of one short field (20 MB)

The letters repeat with a period of 20,000: longer than words, short enough
that deflate finds the repeats (a ratio near 100:1, under the packages'
limit of 500:1).

    make_hostile_big_inputs.py DIR
"""
import os
import random
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
PERIOD = 20000

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    "</Types>"
)
RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" '
    'Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="word/document.xml"/></Relationships>'
)


def write_once(path, write):
    if not os.path.exists(path):
        tmp = path + ".part"
        write(tmp)
        os.replace(tmp, path)


def letters(count):
    """`count` letters, in pieces of at most PERIOD."""
    rng = random.Random(39)
    block = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(PERIOD)).encode()
    while count > 0:
        n = min(count, PERIOD)
        yield block[:n]
        count -= n


def paragraph(text):
    return ('<w:p><w:r><w:t>%s</w:t></w:r></w:p>' % text).encode()


def docx(runs):
    """A document: a paragraph before, one paragraph of `runs` (letter
    counts), a paragraph after."""

    def write(path):
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            z.writestr("[Content_Types].xml", CONTENT_TYPES)
            z.writestr("_rels/.rels", RELS)
            with z.open("word/document.xml", "w", force_zip64=True) as out:
                out.write(('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                           '<w:document xmlns:w="%s"><w:body>' % W).encode())
                out.write(paragraph("Text before the run."))
                out.write(b"<w:p>")
                for count in runs:
                    out.write(b"<w:r><w:t>")
                    for piece in letters(count):
                        out.write(piece)
                    out.write(b"</w:t></w:r>")
                out.write(b"</w:p>")
                out.write(paragraph("Text after the run survives."))
                out.write(b"</w:body></w:document>")

    return write


def rows(path):
    with open(path, "wb") as out:
        out.write(b"n\n")
        line = b"".join(b"%d\n" % (i % 10) for i in range(1000))
        for _ in range(10000):
            out.write(line)


def main():
    d = sys.argv[1]
    os.makedirs(d, exist_ok=True)
    mib = 1 << 20
    write_once(os.path.join(d, "run_9m.docx"), docx([9000000]))
    write_once(os.path.join(d, "runs_2x9m.docx"), docx([9000000, 9000000]))
    write_once(os.path.join(d, "run_10m.docx"), docx([10 * mib]))
    write_once(os.path.join(d, "run_20m.docx"), docx([20 * mib]))
    write_once(os.path.join(d, "run_300m.docx"), docx([300 * mib]))
    write_once(os.path.join(d, "rows_10m.csv"), rows)


if __name__ == "__main__":
    main()

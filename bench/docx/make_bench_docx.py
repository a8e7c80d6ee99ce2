#!/usr/bin/python3
"""Writes a Word document of about 200 pages for the loader benchmark: per
page a heading, ten paragraphs of mixed English and Chinese text, a 6 x 4
table and a 320 x 240 picture with a caption, then a page break. The pictures
cycle through 8 images (stored once each, as Word stores a repeated picture);
with UNIQUE every page has a picture of its own.
Usage: make_bench_docx.py OUT.docx [PAGES] [UNIQUE]"""
import io
import sys

from docx import Document
from docx.enum.text import WD_BREAK
from docx.shared import Inches
from PIL import Image


def picture(seed):
    img = Image.new("RGB", (320, 240))
    img.putdata([((x * 7 + seed) % 256, (y * 5 + seed * 3) % 256, (x + y + seed) % 256)
                 for y in range(240) for x in range(320)])
    buf = io.BytesIO()
    img.save(buf, "PNG")
    return buf.getvalue()


def main():
    out = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    unique = len(sys.argv) > 3 and sys.argv[3].lower() == "unique"
    pictures = [picture(s) for s in range(pages if unique else 8)]
    doc = Document()
    for page in range(pages):
        doc.add_heading(f"第{page + 1}章 Chapter {page + 1}", level=1 if page % 5 == 0 else 2)
        for i in range(10):
            doc.add_paragraph(
                f"Paragraph {i} of page {page}: the loader keeps headings, tables and pictures in body "
                f"order, 并且保留标题路径、表格和图片说明。第{i}段的内容用于测试性能。")
        doc.add_paragraph(f"表{page + 1} 数据表")
        table = doc.add_table(rows=6, cols=4)
        for r in range(6):
            for c in range(4):
                table.cell(r, c).text = f"r{r}c{c} 值{page}"
        doc.add_paragraph("如下图所示")
        doc.add_paragraph().add_run().add_picture(io.BytesIO(pictures[page % len(pictures)]), width=Inches(3))
        doc.add_paragraph(f"图{page + 1} 示意图")
        doc.add_paragraph().add_run().add_break(WD_BREAK.PAGE)
    doc.save(out)


if __name__ == "__main__":
    main()

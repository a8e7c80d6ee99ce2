#!/usr/bin/python3
"""Writes the structured PDF loader's benchmark inputs (Debian's python3 with
python3-reportlab):
    make_bench_pdf.py OUT_DIR
OUT_DIR/text_N.pdf   N pages of numbered headings, paragraphs and a ruled
                     table on every second page, for N = 10, 100, 500, 1000, 2000
OUT_DIR/book_100.pdf 100 pages of Chinese text (the CID font STSong-Light)
"""
import os
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.cidfonts import UnicodeCIDFont
from reportlab.pdfgen import canvas
from reportlab.platypus import Table, TableStyle

W, H = A4


def text_pdf(path, pages):
    c = canvas.Canvas(path, pagesize=A4, invariant=1)
    for p in range(1, pages + 1):
        c.setFont("Helvetica", 8)
        c.drawString(50, 810, "Benchmark report")
        c.drawRightString(545, 30, "- %d -" % p)
        c.setFont("Helvetica-Bold", 14)
        c.drawString(50, 760, "%d. Chapter %d" % (p, p))
        c.setFont("Helvetica", 10)
        y = 735
        for i in range(1, 25 if p % 2 else 12):
            c.drawString(50, y, "Line %d of chapter %d: the quick brown fox jumps over the lazy dog again." % (i, p))
            y -= 14
        if p % 2 == 0:
            c.drawString(50, y - 10, "Table %d Figures of chapter %d" % (p, p))
            data = [["Item", "Count", "Share"]] + [["item %d" % r, str(r * p), "%d%%" % (r * 3)] for r in range(1, 9)]
            t = Table(data, colWidths=[120] * 3, rowHeights=18)
            t.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.8, colors.black),
                                   ("FONT", (0, 0), (-1, -1), "Helvetica", 9)]))
            w, h = t.wrapOn(c, W, H)
            t.drawOn(c, 50, y - 20 - h)
        c.showPage()
    c.save()


def book_pdf(path, pages):
    pdfmetrics.registerFont(UnicodeCIDFont("STSong-Light"))
    c = canvas.Canvas(path, pagesize=A4, invariant=1)
    sentence = "这是一本用于测试的中文书，每一页都有标题和若干段落。"
    for p in range(1, pages + 1):
        c.setFont("STSong-Light", 16)
        c.drawString(50, 770, "第%d章 测试内容" % p)
        c.setFont("STSong-Light", 11)
        y = 740
        for i in range(40):
            c.drawString(50, y, "%d、第%d章第%d段：%s" % (i + 1, p, i + 1, sentence))
            y -= 16
        c.setFont("STSong-Light", 8)
        c.drawCentredString(W / 2, 30, "第%d页" % p)
        c.showPage()
    c.save()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for n in (10, 100, 500, 1000, 2000):
        text_pdf(os.path.join(out, "text_%d.pdf" % n), n)
    book_pdf(os.path.join(out, "book_100.pdf"), 100)
    return 0


if __name__ == "__main__":
    sys.exit(main())

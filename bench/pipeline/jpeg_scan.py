#!/usr/bin/python3
"""Puts page pictures into a PDF, one picture a page, as a scanner does:
jpeg_scan.py OUT.pdf DPI PAGE.jpg... (each page sized by DPI; the JPEG data
is stored as it is). Needs python3-reportlab."""
import sys

from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas


def main():
    out, dpi, pages = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
    c = canvas.Canvas(out, invariant=1)
    for path in pages:
        w, h = ImageReader(path).getSize()
        size = (w * 72.0 / dpi, h * 72.0 / dpi)
        c.setPageSize(size)
        c.drawImage(path, 0, 0, *size)
        c.showPage()
    c.save()


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Puts page pictures (JPEG or PNG) into a PDF, one picture filling each page:
a scan without a text layer. The page size follows the picture at DPI.
Usage: make_scan.py OUT.pdf DPI PICTURE..."""
import sys

from reportlab.lib.utils import ImageReader
from reportlab.pdfgen import canvas

out, dpi, pictures = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
c = canvas.Canvas(out)
for path in pictures:
    w, h = ImageReader(path).getSize()
    pw, ph = w * 72.0 / dpi, h * 72.0 / dpi
    c.setPageSize((pw, ph))
    c.drawImage(path, 0, 0, pw, ph)
    c.showPage()
c.save()

#!/usr/bin/python3
"""Writes the benchmark decks into the directory given as the first argument:
pictures.pptx (100 slides, a picture with text on every other slide) and
text500.pptx (500 slides of titles, bullets and a table each)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures"))
import make_pptx as m  # noqa: E402


def page_png():
    """A scanned-page-like picture: twelve lines of text."""
    lines = "".join(f"BT /F1 16 Tf 30 {560 - 40 * i} Td (Line {i + 1}: ORDER 2024-06-{i + 10:02d} ITEM {4711 + i} "
                    f"QUANTITY {i * 3 + 1} PRICE {i * 7 + 5}.50) Tj ET\n" for i in range(12))
    return m.mutool_png("0 0 600 600", lines, 150)


def pictures_deck(path):
    picture = page_png()
    slides = []
    for n in range(1, 101):
        shapes = [m.sp(2, [f"Slide {n} title"], ph='<p:ph type="title"/>'),
                  m.sp(3, [f"Point {n}.1", f"Point {n}.2"], ph='<p:ph idx="1"/>')]
        rels = []
        if n % 2 == 0:
            shapes.append(m.pic(5, "rIdP", (m.EMU, 3 * m.EMU, 3 * m.EMU, m.EMU)))
            rels.append(("rIdP", "image", "../media/image1.png", False))
        slides.append(m.Slide(shapes, rels=rels))
    m.write_deck(path, slides, media={"image1.png": picture})


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures_deck(os.path.join(out, "pictures.pptx"))
    m.text_deck(os.path.join(out, "text500.pptx"), 500, with_table=True)


if __name__ == "__main__":
    main()

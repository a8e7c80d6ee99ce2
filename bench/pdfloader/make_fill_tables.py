#!/usr/bin/python3
"""Tables drawn only by filled cells or rows, and prose with shaded boxes.

    bench/pdfloader/make_fill_tables.py OUT_DIR

Writes PDFs made as their producers make them and prints their paths:
  - rl_rows.pdf: reportlab tables with alternating row backgrounds
    (ROWBACKGROUNDS, one colour white or both tinted) and a shaded head, no
    grid;
  - rl_cells.pdf: reportlab tables whose cells are shaded by column, by
    cell and as a checkerboard, no grid;
  - calc_rows.pdf, calc_cells.pdf: office spreadsheets (flat .fods) with
    alternating row fills, and with cell backgrounds, no borders;
  - writer_cells.pdf: an office text document (flat .fodt) with a table of
    shaded cells and no borders;
  - rl_boxes.pdf: prose with no table at all: a code listing on a grey
    ground, a highlighted paragraph, a band of highlighted lines and two
    coloured boxes side by side (the tables above must not appear here).
The office files are converted with `soffice --headless --convert-to pdf`
under a private profile.
"""
import os
import subprocess
import sys
import tempfile

from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.platypus import Paragraph, Preformatted, SimpleDocTemplate, Spacer, Table, TableStyle

SENTENCES = ["The figures below were gathered over one season on the upland farms.",
             "Each farm reported its own counts, and the totals were checked against the market records.",
             "Late frost cut the yield of the northern fields by about a tenth.",
             "Prices held steady until the autumn fair, when barley fell sharply.",
             "The cooperative bought seed in bulk and shared the cost by acreage.",
             "Two farms changed hands during the year and reported only half a season.",
             "Rainfall was close to the long average but came mostly in spring.",
             "The mill at the river ford ground most of the wheat listed here."]
_prose_calls = [0]


def prose():
    """A paragraph of two sentences, a different pair at each call: the
    loaders give a repeated paragraph once."""
    k = _prose_calls[0]
    _prose_calls[0] += 1
    return " ".join(SENTENCES[(2 * k + i) % len(SENTENCES)] for i in range(2)) + " (%d)" % k
PACKAGES = [["package", "version", "size", "section"], ["coreutils", "9.1-1", "2,880", "utils"],
            ["bash", "5.2.15-2", "7,164", "shells"], ["grep", "3.8-5", "1,200", "utils"],
            ["sed", "4.9-1", "872", "utils"], ["tar", "1.34+dfsg", "3,152", "utils"],
            ["gzip", "1.12-1", "252", "utils"], ["dpkg", "1.21.22", "6,512", "admin"],
            ["apt", "2.6.1", "4,328", "admin"]]
HARVEST = [["crop", "north", "south", "east", "west"], ["barley", "412", "388", "290", "301"],
           ["oats", "120", "164", "98", "133"], ["rye", "77", "52", "61", "49"],
           ["wheat", "930", "1,012", "874", "902"], ["beans", "45", "38", "51", "40"]]


def rl_doc(path, story):
    SimpleDocTemplate(path, pagesize=A4, title="fill tables", invariant=1).build(story)


def rl_rows(path):
    styles = getSampleStyleSheet()
    body = styles["BodyText"]
    story = [Paragraph("1. Installed packages", styles["Heading2"]), Paragraph(prose(), body), Spacer(1, 8)]
    t = Table(PACKAGES, hAlign="LEFT")
    t.setStyle(TableStyle([("BACKGROUND", (0, 0), (-1, 0), colors.Color(0.7, 0.75, 0.85)),
                           ("ROWBACKGROUNDS", (0, 1), (-1, -1), [colors.white, colors.Color(0.9, 0.9, 0.9)])]))
    story += [t, Spacer(1, 10), Paragraph(prose(), body), Paragraph("2. Harvest", styles["Heading2"])]
    t = Table(HARVEST, hAlign="LEFT")
    t.setStyle(TableStyle([("ROWBACKGROUNDS", (0, 0), (-1, -1),
                            [colors.Color(0.85, 0.92, 1), colors.Color(0.95, 0.97, 1)])]))
    story += [t, Spacer(1, 10), Paragraph(prose(), body)]
    rl_doc(path, story)


def rl_cells(path):
    styles = getSampleStyleSheet()
    body = styles["BodyText"]
    story = [Paragraph("1. Harvest by column", styles["Heading2"]), Paragraph(prose(), body), Spacer(1, 8)]
    t = Table(HARVEST, hAlign="LEFT")
    t.setStyle(TableStyle([("BACKGROUND", (0, 0), (0, -1), colors.Color(0.8, 0.8, 0.8)),
                           ("BACKGROUND", (1, 0), (-1, 0), colors.Color(0.8, 0.9, 0.8)),
                           ("BACKGROUND", (1, 1), (-1, -1), colors.Color(0.95, 0.95, 0.85))]))
    story += [t, Spacer(1, 10), Paragraph(prose(), body), Paragraph("2. Checkerboard", styles["Heading2"])]
    t = Table(PACKAGES[:6], hAlign="LEFT")
    t.setStyle(TableStyle([("BACKGROUND", (c, r), (c, r), colors.Color(0.88, 0.88, 0.95))
                           for r in range(6) for c in range(4) if (r + c) % 2 == 0]))
    story += [t, Spacer(1, 10), Paragraph(prose(), body), Paragraph("3. Every cell", styles["Heading2"])]
    t = Table(PACKAGES, hAlign="LEFT")
    t.setStyle(TableStyle([("BACKGROUND", (c, r), (c, r), colors.Color(0.9, 0.95, 0.9))
                           for r in range(len(PACKAGES)) for c in range(4)]))
    story += [t, Spacer(1, 10), Paragraph(prose(), body)]
    rl_doc(path, story)


def rl_boxes(path):
    styles = getSampleStyleSheet()
    body = styles["BodyText"]
    code = styles["Code"]
    code.backColor = colors.Color(0.93, 0.93, 0.93)
    code.borderPadding = 4
    marked = body.clone("marked", backColor=colors.Color(1, 1, 0.6), borderPadding=3)
    listing = ("def total(rows):\n    s = 0\n    for name, count in rows:\n        s += count\n"
               "    return s\n\nprint(total([('barley', 412), ('oats', 120)]))")
    story = [Paragraph("1. Counting", styles["Heading2"]), Paragraph(prose(), body), Spacer(1, 6),
             Preformatted(listing, code), Spacer(1, 10), Paragraph(prose(), marked), Spacer(1, 6),
             Paragraph(prose(), body)]
    for line in ["Note: barley   412   north", "Note: oats     120   north", "Note: rye       77   north"]:
        story.append(Paragraph(line, marked))
    boxes = Table([[Paragraph(prose(), body), Paragraph(prose(), body)]], colWidths=[220, 220])
    boxes.setStyle(TableStyle([("BACKGROUND", (0, 0), (0, 0), colors.Color(0.85, 0.9, 1)),
                               ("BACKGROUND", (1, 0), (1, 0), colors.Color(1, 0.9, 0.85))]))
    story += [Spacer(1, 10), boxes, Spacer(1, 10), Paragraph(prose(), body)]
    rl_doc(path, story)


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;")


def flat_head(kind, styles):
    """The opening of a flat OpenDocument file of `kind` ("text",
    "spreadsheet") with `styles` as its automatic styles, up to its body."""
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document '
            'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            f'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.{kind}">'
            f"<office:automatic-styles>{styles}</office:automatic-styles><office:body>")


def cell_styles(colours, more=""):
    """Cell styles by name: a background colour each, no border."""
    return "".join(f'<style:style style:name="{n}" style:family="table-cell"><style:table-cell-properties '
                   f'fo:background-color="{c}" fo:border="none"{more}/></style:style>' for n, c in colours.items())


def sheet_rows(rows, fill_of):
    """A sheet's rows of text cells; fill_of(r, c) names a cell style ("" for none)."""
    body = ""
    for r, row in enumerate(rows):
        cells = ""
        for c, v in enumerate(row):
            st = fill_of(r, c)
            attr = f' table:style-name="{st}"' if st else ""
            cells += f'<table:table-cell{attr} office:value-type="string"><text:p>{esc(v)}</text:p></table:table-cell>'
        body += f"<table:table-row>{cells}</table:table-row>"
    return body


def fods(rows, fill_of):
    """A flat spreadsheet; fill_of(r, c) names a cell style ("" for none)."""
    auto = cell_styles({"odd": "#dde8f4", "even": "#f4f4dc", "head": "#b4c8e6", "first": "#d0d0d0"})
    body = sheet_rows(rows, fill_of)
    return (flat_head("spreadsheet", auto) + "<office:spreadsheet>"
            f'<table:table table:name="Sheet1"><table:table-column table:number-columns-repeated="{len(rows[0])}"/>'
            f"{body}</table:table></office:spreadsheet></office:body></office:document>\n")


def fodt(rows):
    """A flat text document: prose, a table of shaded cells without borders, prose."""
    auto = cell_styles({"head": "#c0c0c0", "cell": "#e8eef8"}, ' fo:padding="0.05cm"')
    table = f'<table:table table:name="T1"><table:table-column table:number-columns-repeated="{len(rows[0])}"/>'
    for r, row in enumerate(rows):
        st = "head" if r == 0 else "cell"
        table += "<table:table-row>" + "".join(
            f'<table:table-cell table:style-name="{st}" office:value-type="string"><text:p>{esc(v)}</text:p>'
            "</table:table-cell>" for v in row) + "</table:table-row>"
    table += "</table:table>"
    return (flat_head("text", auto) + "<office:text>"
            f"<text:h>Installed packages</text:h><text:p>{esc(prose())}</text:p>{table}<text:p>{esc(prose())}</text:p>"
            "</office:text></office:body>"
            "</office:document>\n")


def office(out, work):
    sources = {
        "calc_rows.fods": fods(PACKAGES, lambda r, c: "head" if r == 0 else ("odd" if r % 2 else "")),
        "calc_cells.fods": fods(HARVEST, lambda r, c: "head" if r == 0 else ("first" if c == 0 else "even")),
        "writer_cells.fodt": fodt(PACKAGES),
    }
    made = []
    for name, text in sources.items():
        src = os.path.join(work, name)
        with open(src, "w", encoding="utf-8") as f:
            f.write(text)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                        "--convert-to", "pdf", "--outdir", out, src],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        made.append(os.path.join(out, os.path.splitext(name)[0] + ".pdf"))
    return made


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    made = []
    for name, make in [("rl_rows.pdf", rl_rows), ("rl_cells.pdf", rl_cells), ("rl_boxes.pdf", rl_boxes)]:
        make(os.path.join(out, name))
        made.append(os.path.join(out, name))
    with tempfile.TemporaryDirectory() as work:
        made += office(out, work)
    for path in made:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

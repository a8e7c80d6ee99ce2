#!/usr/bin/python3
"""Tables as office suites, groff and a browser draw them, one family a file.

    bench/pdfloader/make_office_tables.py OUT_DIR [NAME ...]

Writes PDFs and prints their paths (NAME: only the files whose names start
so). Every file has prose before and after its tables (the sheets and the
slide excepted); each table but those of w_merged, w_pages, w_scripts,
c_wide and g_tbl prints HARVEST of make_fill_tables.py:
  w_border_*   Writer (flat .fodt): one table ruled by borders of the width
               named (0.5, 2, 4, 6 pt)
  w_shade      Writer: cells shaded, no borders
  w_gap_*      Writer: cells shaded, parted by white borders of the width
               named (1, 2, 3, 4, 6 pt)
  w_merged     Writer: a ruled table with cells spanning columns and rows
  w_pages      Writer: a ruled table of 70 rows across a page break, its
               head row repeated
  w_scripts    Writer: a ruled table of Arabic, Hebrew and Chinese cells
  c_fills      Calc (flat .fods): cell backgrounds, no grid lines printed
  c_grid       Calc: plain cells, grid lines printed
  c_wide       Calc: 18 bordered columns, split across pages
  i_table      Impress (flat .fodp): a slide with a table of shaded cells
  g_tbl        groff tbl: box, allbox and doublebox tables
  h_*          Chromium from HTML: borders of 1-6 px, cells shaded with
               border-spacing gaps of 1-8 px, shaded rows
Office files are converted with `soffice --headless --convert-to pdf` under
a private profile; groff with `groff -t -Tpdf`; HTML with
`chromium --headless --print-to-pdf` (each step is skipped when its program
is missing).
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fill_tables import HARVEST, esc, prose, sheet_rows  # noqa: E402

SCRIPTS = [["name", "اسم", "שם", "名称"], ["water", "ماء", "מים", "水"], ["bread", "خبز", "לחם", "面包"],
           ["house", "بيت", "בית", "房子"], ["book", "كتاب", "ספר", "书"]]


NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"')


def flat(kind, auto, body, styles="", master=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            f'<office:document {NS} office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.{kind}">'
            f"<office:styles>{styles}</office:styles>"
            f"<office:automatic-styles>{auto}</office:automatic-styles>"
            f"<office:master-styles>{master}</office:master-styles>"
            f"<office:body>{body}</office:body></office:document>\n")


def cell_style(name, props):
    return f'<style:style style:name="{name}" style:family="table-cell"><style:table-cell-properties {props}/></style:style>'


def writer_table(rows, style_of, name="T1", spans=None, head_rows=0):
    """A Writer table; style_of(r, c) names each cell's style; spans maps
    (r, c) to (columns, rows) for merged cells (the cells they cover are
    written as covered cells)."""
    spans = spans or {}
    covered = set()
    for (r, c), (nc, nr) in spans.items():
        covered |= {(r + i, c + j) for i in range(nr) for j in range(nc)} - {(r, c)}
    out = f'<table:table table:name="{name}"><table:table-column table:number-columns-repeated="{len(rows[0])}"/>'
    for r, row in enumerate(rows):
        cells = ""
        for c, v in enumerate(row):
            if (r, c) in covered:
                cells += "<table:covered-table-cell/>"
                continue
            span = ""
            if (r, c) in spans:
                nc, nr = spans[(r, c)]
                span = f' table:number-columns-spanned="{nc}" table:number-rows-spanned="{nr}"'
            cells += (f'<table:table-cell table:style-name="{style_of(r, c)}"{span} office:value-type="string">'
                      f"<text:p>{esc(v)}</text:p></table:table-cell>")
        row_xml = f"<table:table-row>{cells}</table:table-row>"
        if r < head_rows:
            row_xml = f"<table:table-header-rows>{row_xml}</table:table-header-rows>"
        out += row_xml
    return out + "</table:table>"


def writer_doc(tables, auto):
    body = f"<text:h>Season report</text:h><text:p>{esc(prose())}</text:p>"
    for t in tables:
        body += t + f"<text:p>{esc(prose())}</text:p>"
    return flat("text", auto, f"<office:text>{body}</office:text>")


def ruled(width, colour="#000000"):
    return cell_style("c", f'fo:border="{width} solid {colour}" fo:padding="0.05cm"')


def writer_sources():
    out = {}
    for w in ["0.5pt", "2pt", "4pt", "6pt"]:
        out["w_border_" + w.replace(".", "")[:-2]] = writer_doc([writer_table(HARVEST, lambda r, c: "c")], ruled(w))
    out["w_shade"] = writer_doc(
        [writer_table(HARVEST, lambda r, c: "h" if r == 0 else "c")],
        cell_style("h", 'fo:background-color="#b4c8e6" fo:border="none" fo:padding="0.05cm"') +
        cell_style("c", 'fo:background-color="#e8eef8" fo:border="none" fo:padding="0.05cm"'))
    for g in ["1pt", "2pt", "3pt", "4pt", "6pt"]:
        out["w_gap_" + g[:-2]] = writer_doc(
            [writer_table(HARVEST, lambda r, c: "h" if r == 0 else "c")],
            cell_style("h", f'fo:background-color="#b4c8e6" fo:border="{g} solid #ffffff" fo:padding="0.05cm"') +
            cell_style("c", f'fo:background-color="#dde4f0" fo:border="{g} solid #ffffff" fo:padding="0.05cm"'))
    merged = [["region", "spring", "", "autumn", ""], ["", "wheat", "oats", "wheat", "oats"],
              ["north", "412", "388", "290", "301"], ["south", "120", "164", "98", "133"],
              ["total", "532", "552", "388", "434"]]
    out["w_merged"] = writer_doc(
        [writer_table(merged, lambda r, c: "c", spans={(0, 0): (1, 2), (0, 1): (2, 1), (0, 3): (2, 1)})],
        ruled("0.5pt"))
    long_rows = [["item", "count", "price", "place"]] + [
        [f"item {i}", str(i * 7 % 97), f"{i * 1.25:.2f}", ["north", "south", "east", "west"][i % 4]]
        for i in range(1, 71)]
    out["w_pages"] = writer_doc([writer_table(long_rows, lambda r, c: "c", head_rows=1)], ruled("0.5pt"))
    out["w_scripts"] = writer_doc([writer_table(SCRIPTS, lambda r, c: "c")], ruled("0.5pt"))
    return out


def calc_doc(rows, style_of, print_grid=False, auto=""):
    body = sheet_rows(rows, style_of)
    grid = "grid " if print_grid else ""
    page = ('<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" '
            f'fo:page-height="29.7cm" style:print="{grid}charts drawings objects zero-values"/></style:page-layout>')
    master = '<style:master-page style:name="Default" style:page-layout-name="pm1"/>'
    sheet = (f'<table:table table:name="Sheet1"><table:table-column table:number-columns-repeated="{len(rows[0])}"/>'
             f"{body}</table:table>")
    return flat("spreadsheet", page + auto, f"<office:spreadsheet>{sheet}</office:spreadsheet>", master=master)


def calc_sources():
    fills = (cell_style("h", 'fo:background-color="#b4c8e6" fo:border="none"') +
             cell_style("o", 'fo:background-color="#dde8f4" fo:border="none"') +
             cell_style("e", 'fo:background-color="#f4f4dc" fo:border="none"'))
    wide = [[f"col {c}" for c in range(18)]] + [[f"r{r}c{c}" for c in range(18)] for r in range(1, 9)]
    return {
        "c_fills": calc_doc(HARVEST, lambda r, c: "h" if r == 0 else ("o" if r % 2 else "e"), auto=fills),
        "c_grid": calc_doc(HARVEST, lambda r, c: "", print_grid=True),
        "c_wide": calc_doc(wide, lambda r, c: "b", auto=cell_style("b", 'fo:border="0.75pt solid #000000"')),
    }


def impress_source():
    rows = HARVEST
    cells = ""
    for r, row in enumerate(rows):
        cells += "<table:table-row>" + "".join(
            f'<table:table-cell table:style-name="{"ih" if r == 0 else ("io" if r % 2 else "ie")}">'
            f"<text:p>{esc(v)}</text:p></table:table-cell>" for v in row) + "</table:table-row>"
    auto = "".join(
        f'<style:style style:name="{n}" style:family="table-cell"><style:graphic-properties draw:fill="solid" '
        f'draw:fill-color="{c}"/><style:paragraph-properties fo:border="none"/></style:style>'
        for n, c in [("ih", "#4472c4"), ("io", "#cfd5ea"), ("ie", "#e9ebf5")])
    auto += ('<style:page-layout style:name="pl"><style:page-layout-properties fo:page-width="28cm" '
             'fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>')
    master = '<style:master-page style:name="M" style:page-layout-name="pl"/>'
    page = ('<draw:page draw:name="s1" draw:master-page-name="M">'
            '<draw:frame svg:x="2cm" svg:y="1cm" svg:width="24cm" svg:height="1.5cm"><draw:text-box>'
            "<text:p>Harvest by field</text:p></draw:text-box></draw:frame>"
            '<draw:frame svg:x="2cm" svg:y="3cm" svg:width="24cm" svg:height="8cm">'
            f'<table:table><table:table-column table:number-columns-repeated="{len(rows[0])}"/>{cells}</table:table>'
            "</draw:frame>"
            '<draw:frame svg:x="2cm" svg:y="12.5cm" svg:width="24cm" svg:height="2cm"><draw:text-box>'
            f"<text:p>{esc(prose())}</text:p></draw:text-box></draw:frame></draw:page>")
    return flat("presentation", auto, f"<office:presentation>{page}</office:presentation>", master=master)


def tbl_source():
    def table(opts, rows):
        return ".TS\n" + opts + ";\n" + " ".join("l" for _ in rows[0]) + ".\n" + "\n".join(
            "\t".join(r) for r in rows) + "\n.TE\n"
    return (".LP\n" + prose() + "\n" + table("box", HARVEST) + ".LP\n" + prose() + "\n" +
            table("allbox", HARVEST[:4]) + ".LP\n" + prose() + "\n" + table("doublebox", HARVEST[1:5]) +
            ".LP\n" + prose() + "\n")


def html_sources():
    def table(style, cell_style_, rows, head=""):
        out = f'<table style="{style}">'
        for r, row in enumerate(rows):
            st = head if r == 0 and head else cell_style_
            out += "<tr>" + "".join(f'<td style="{st}">{esc(v)}</td>' for v in row) + "</tr>"
        return out + "</table>"

    def page(tables):
        body = f"<h2>Season report</h2><p>{esc(prose())}</p>"
        for t in tables:
            body += t + f"<p>{esc(prose())}</p>"
        return f'<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="font-family:sans-serif">{body}</body></html>'

    out = {}
    for w in [1, 3, 6]:
        out[f"h_border_{w}"] = page([table("border-collapse:collapse", f"border:{w}px solid black;padding:3px", HARVEST)])
    for g in [1, 3, 5, 8]:
        out[f"h_gap_{g}"] = page([table(f"border-spacing:{g}px", "background:#dde4f0;padding:3px", HARVEST,
                                        "background:#b4c8e6;padding:3px")])
    rows = "".join(f'<tr style="background:{"#e6ecf5" if r % 2 else "#ffffff"}">' +
                   "".join(f"<td style=\"padding:3px\">{esc(v)}</td>" for v in row) + "</tr>"
                   for r, row in enumerate(HARVEST))
    out["h_rows"] = page([f'<table style="border-collapse:collapse">{rows}</table>'])
    return out


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, **kw)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    only = sys.argv[2:]
    os.makedirs(out, exist_ok=True)
    wanted = lambda name: not only or any(name.startswith(o) for o in only)  # noqa: E731
    made = []
    with tempfile.TemporaryDirectory() as work:
        office = {n + ".fodt": t for n, t in writer_sources().items()}
        office |= {n + ".fods": t for n, t in calc_sources().items()}
        office["i_table.fodp"] = impress_source()
        if shutil.which("soffice"):
            names = []
            for name, text in office.items():
                if not wanted(name):
                    continue
                with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                    f.write(text)
                names.append(os.path.join(work, name))
            if names:
                run(["soffice", "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--headless",
                     "--convert-to", "pdf", "--outdir", out] + names)
                made += [os.path.join(out, os.path.splitext(os.path.basename(n))[0] + ".pdf") for n in names]
        if shutil.which("groff") and wanted("g_tbl"):
            with open(os.path.join(out, "g_tbl.pdf"), "wb") as f:
                subprocess.run(["groff", "-t", "-ms", "-Tpdf"], input=tbl_source().encode(), stdout=f, check=True)
            made.append(os.path.join(out, "g_tbl.pdf"))
        if shutil.which("chromium"):
            for name, text in html_sources().items():
                if not wanted(name):
                    continue
                src = os.path.join(work, name + ".html")
                with open(src, "w", encoding="utf-8") as f:
                    f.write(text)
                pdf = os.path.join(out, name + ".pdf")
                run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                     "--user-data-dir=" + os.path.join(work, "chrome"), "--print-to-pdf=" + pdf, "file://" + src])
                made.append(pdf)
    for path in made:
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

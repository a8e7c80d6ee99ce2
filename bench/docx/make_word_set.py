#!/usr/bin/python3
"""Writes Word documents laid out the way people lay them out, for
words_kept.py: a report whose text sits in text boxes (drawing and VML
fallback, as Word writes them), a form built from content controls around
paragraphs, runs, tables, rows and cells, a table of tables nested three deep,
and a catalogue of grouped pictures (drawing groups with a VML fallback, VML
groups, shapes filled with pictures).
Usage: make_word_set.py OUT_DIR [SECTIONS]"""
import io
import os
import sys

from docx import Document
from docx.oxml import parse_xml
from PIL import Image

NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office" '
      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
      'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
      'xmlns:wpg="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"')

WORDS = ("ledger harbour quarterly revenue turbine audit pipeline sensor margin freight 仓储 物流 审计 "
         "预算 合同 供应商 季度 报告 设备 维护").split()


def sentence(seed, n=9):
    return " ".join(f"{WORDS[(seed * 7 + k * 3) % len(WORDS)]}{seed % 97}x{k}" for k in range(n))


def add(doc, xml):
    """Appends one body element (written by wrap()) before the section properties."""
    doc.element.body.sectPr.addprevious(parse_xml(xml))


def p(text):
    return f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p>'


def tbl(rows):
    grid = "<w:tblGrid>" + '<w:gridCol w:w="2000"/>' * max(len(r) for r in rows) + "</w:tblGrid>"
    return ("<w:tbl>" + grid + "".join("<w:tr>" + "".join(f"<w:tc>{c if c.startswith('<') else p(c)}</w:tc>"
                                                      for c in row) + "</w:tr>" for row in rows) + "</w:tbl>")


def wrap(xml):
    """One body element with every namespace declared."""
    tag = xml[1:xml.index(">")].split()[0]
    return f"<{tag} {NS}" + xml[len(tag) + 1:]


def sdt(content):
    return f"<w:sdt><w:sdtPr/><w:sdtContent>{content}</w:sdtContent></w:sdt>"


def box_run(content):
    shape = ('<w:drawing><wp:anchor><wp:extent cx="914400" cy="914400"/><a:graphic><a:graphicData '
             'uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:wsp>'
             f'<wps:txbx><w:txbxContent>{content}</w:txbxContent></wps:txbx></wps:wsp></a:graphicData>'
             '</a:graphic></wp:anchor></w:drawing>')
    vml = f'<w:pict><v:rect><v:textbox><w:txbxContent>{content}</w:txbxContent></v:textbox></v:rect></w:pict>'
    return (f'<w:r><mc:AlternateContent><mc:Choice Requires="wps">{shape}</mc:Choice>'
            f'<mc:Fallback>{vml}</mc:Fallback></mc:AlternateContent></w:r>')


def text_box_report(out, sections):
    doc = Document()
    doc.add_heading("Quarterly report in text boxes", 1)
    for s in range(sections):
        doc.add_heading(f"Section {s + 1} {sentence(s, 3)}", 2)
        content = "".join(p(sentence(s * 10 + k)) for k in range(4)) + tbl([[sentence(s, 2), sentence(s + 1, 2)]])
        add(doc, wrap(f"<w:p><w:r><w:t>{sentence(s + 500, 4)}</w:t></w:r>{box_run(content)}</w:p>"))
    doc.save(out)


def control_form(out, sections):
    doc = Document()
    doc.add_heading("Form made of content controls", 1)
    for s in range(sections):
        add(doc, wrap(sdt(p(f"Field {s} {sentence(s, 4)}"))))
        add(doc, wrap(f"<w:p><w:r><w:t xml:space=\"preserve\">Name: </w:t></w:r>"
                      f"{sdt('<w:r><w:t>' + sentence(s + 100, 3) + '</w:t></w:r>')}</w:p>"))
        rows = tbl([[sentence(s, 2), sentence(s + 1, 2)]])
        rows = rows.replace("</w:tblGrid>", "</w:tblGrid>" + sdt(f"<w:tr><w:tc>{p(sentence(s + 2, 2))}</w:tc>"
                                                         f"<w:tc>{sdt(p(sentence(s + 3, 2)))}</w:tc></w:tr>"))
        add(doc, wrap(sdt(rows)))
    doc.save(out)


def nested_tables(out, sections):
    doc = Document()
    doc.add_heading("Tables inside tables", 1)
    for s in range(sections):
        doc.add_paragraph(f"Table {s + 1} {sentence(s, 3)}")
        inner = tbl([[sentence(s + 7, 2), sentence(s + 8, 2)], [sentence(s + 9, 2), sentence(s + 10, 2)]])
        middle = tbl([[p(sentence(s + 4, 2)) + inner, sentence(s + 5, 2)]])
        add(doc, wrap(tbl([[p(sentence(s + 1, 2)) + middle, sentence(s + 2, 3)], [sentence(s + 3, 2), "total"]])))
    doc.save(out)


def png(seed):
    buf = io.BytesIO()
    Image.new("RGB", (40 + seed % 50, 30), ((seed * 37) % 256, (seed * 91) % 256, 120)).save(buf, "PNG")
    return buf.getvalue()


def grouped_pictures(out, sections):
    doc = Document()
    doc.add_heading("Catalogue of grouped pictures", 1)
    part = doc.part
    for s in range(sections):
        ids = [part.get_or_add_image(io.BytesIO(png(s * 4 + k)))[0] for k in range(4)]
        doc.add_paragraph(f"Group {s + 1}: {sentence(s, 4)}")
        pics = "".join(f'<pic:pic><pic:blipFill><a:blip r:embed="{i}"/></pic:blipFill></pic:pic>' for i in ids[:3])
        fill = f'<wps:wsp><wps:spPr><a:blipFill><a:blip r:embed="{ids[3]}"/></a:blipFill></wps:spPr></wps:wsp>'
        group = ('<w:drawing><wp:anchor><wp:extent cx="914400" cy="914400"/><a:graphic><a:graphicData '
                 'uri="http://schemas.microsoft.com/office/word/2010/wordprocessingGroup">'
                 f'<wpg:wgp>{pics}{fill}</wpg:wgp></a:graphicData></a:graphic></wp:anchor></w:drawing>')
        vml = "".join(f'<v:shape><v:imagedata r:id="{i}"/></v:shape>' for i in ids)
        if s % 2 == 0:
            run = (f'<w:r><mc:AlternateContent><mc:Choice Requires="wpg">{group}</mc:Choice>'
                   f'<mc:Fallback><w:pict><v:group>{vml}</v:group></w:pict></mc:Fallback></mc:AlternateContent></w:r>')
        else:
            run = f"<w:r><w:pict><v:group>{vml}</v:group></w:pict></w:r>"
        add(doc, wrap(f"<w:p>{run}</w:p>"))
        doc.add_paragraph(f"图{s + 1} {sentence(s + 1, 2)}")
    doc.save(out)


def main():
    out = sys.argv[1]
    sections = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    os.makedirs(out, exist_ok=True)
    text_box_report(os.path.join(out, "text-box-report.docx"), sections)
    control_form(os.path.join(out, "control-form.docx"), sections)
    nested_tables(os.path.join(out, "nested-tables.docx"), sections)
    grouped_pictures(os.path.join(out, "grouped-pictures.docx"), sections)


if __name__ == "__main__":
    main()

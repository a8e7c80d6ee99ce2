#!/usr/bin/python3
"""Makes the text-mode check documents nobody tuned the loader to: three
reports written as flat ODT and exported by LibreOffice, and a Chinese exam
page with its variants.

    /usr/bin/python3 bench/pdfloader/make_textmode_docs.py [OUTDIR]   (default build/textmode)

Needs libreoffice-writer-nogui, qpdf, fonts-arphic-*, fonts-lmodern (Latin
Modern Math) and python3-pil.

  lo_report.pdf  bold body-size numbered headings on lines of their own, a
                 picture without caption every fourth subsection, page number
                 centred in the footer
  lo_memo.pdf    the same in another face, footer at about 86% of the height
  lo_runin.pdf   bold numbered run-in headings ("1.1 Scope. Where ..."),
                 page number at about 87% of the height
  exam.pdf       questions in CJK faces, mathematics in a math face (Unicode
                 math italic), two display lines
  exam_mathface.pdf        the body's CJK face renamed as a math face
  exam_nomap.pdf           the heading face without its character map
  exam_mathface_nomap.pdf  the body's CJK face renamed as a math face and
                           without its character map
"""
import base64
import io
import os
import re
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw



def png():
    """A bar chart without caption, as base64 PNG."""
    im = Image.new("RGB", (300, 160), "white")
    d = ImageDraw.Draw(im)
    for i in range(6):
        d.rectangle([20 + i * 45, 140 - 20 * i, 50 + i * 45, 140], fill=(40 * i, 90, 200 - 30 * i))
    b = io.BytesIO()
    im.save(b, "PNG")
    return base64.b64encode(b.getvalue()).decode()



HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:xlink="http://www.w3.org/1999/xlink" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="F" svg:font-family="{font}"/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.2cm"/><style:text-properties style:font-name="F" fo:font-size="11pt"/></style:default-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="H" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.1cm"/><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="T" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/><style:text-properties fo:font-size="17pt" fo:font-weight="bold"/></style:style>
<style:style style:name="J" style:family="paragraph"><style:paragraph-properties fo:text-align="justify"/></style:style>
<style:style style:name="C" style:family="paragraph"><style:paragraph-properties fo:text-align="center"/></style:style>
<style:style style:name="fr" style:family="graphic"><style:graphic-properties style:wrap="none" style:vertical-pos="top" style:horizontal-pos="center" style:horizontal-rel="paragraph"/></style:style>
<style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="{bottom}" fo:margin-left="2.5cm" fo:margin-right="2.5cm"/><style:footer-style><style:header-footer-properties fo:min-height="0.6cm" fo:margin-top="0.5cm"/></style:footer-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"><style:footer><text:p text:style-name="C"><text:page-number text:select-page="current"/></text:p></style:footer></style:master-page></office:master-styles>
<office:body><office:text>
"""
LOREM = ["The measurements were taken over a period of three months at each of the four stations, and the readings were checked against the reference instrument every week.",
 "Where a reading fell outside the expected range, the operator repeated it within the hour and recorded both values; the second value is the one reported here.",
 "Costs are given in the currency of the year in which they were incurred, without adjustment for inflation, since the period covered is short.",
 "The committee reviewed the draft in two sessions and asked for the comparison with the previous year to be moved into the appendix.",
 "Staff turnover remained low, and the training programme introduced last spring was completed by all new members of the team."]
WORDS = ["Background", "Scope of the Study", "Methods", "Site Selection", "Instrument Calibration", "Data Cleaning",
         "Results", "Seasonal Variation", "Cost Summary", "Discussion", "Limitations", "Recommendations",
         "Next Steps", "Acknowledgements"]



def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;")


def doc(title, font, bottom, style, picture_every):
    """A report as flat ODT: four numbered sections of three subsections each,
    their headings on lines of their own ("block") or run into the paragraph
    ("runin"); `bottom` is the page's lower margin, which places the footer."""
    out = [HEAD.format(font=font, bottom=bottom)]
    out.append(f'<text:p text:style-name="T">{esc(title)}</text:p>')
    n = 0
    for s, sec in enumerate(["Introduction", "Approach", "Findings", "Outlook"], 1):
        out.append(f'<text:p text:style-name="H">{s} {sec}</text:p>')
        for k in range(1, 4):
            n += 1
            h = WORDS[n % len(WORDS)]
            if style == "runin":
                para = " ".join(LOREM[(n + j) % 5] for j in range(4))
                out.append(f'<text:p text:style-name="J"><text:span text:style-name="B">{s}.{k} {h}.</text:span> {esc(para)}</text:p>')
            else:
                out.append(f'<text:p text:style-name="H">{s}.{k} {h}</text:p>')
                for j in range(2):
                    out.append('<text:p text:style-name="J">' + esc(" ".join(LOREM[(n + j + i) % 5] for i in range(3))) + '</text:p>')
            if picture_every and n % picture_every == 0:
                out.append(f'<text:p text:style-name="C"><draw:frame draw:style-name="fr" text:anchor-type="as-char" svg:width="8cm" svg:height="4.3cm"><draw:image><office:binary-data>{png()}</office:binary-data></draw:image></draw:frame></text:p>')
    out.append("</office:text></office:body></office:document>\n")
    return "".join(out)


def mi(s):
    """Latin letters as the mathematical italic characters equation editors set."""
    out = []
    for c in s:
        if 'a' <= c <= 'z': out.append(chr(0x1D44E + ord(c) - 97) if c != 'h' else '\u210E')
        elif 'A' <= c <= 'Z': out.append(chr(0x1D434 + ord(c) - 65))
        else: out.append(c)
    return "".join(out)

Q = [
 ("1．已知集合", "A={x∣x²−3x+2=0}", "，", "B={1,2,3}", "，则", "A∩B=", "（　　）"),
 ("A．", "{1}", "　B．", "{1,2}", "　C．", "{2,3}", "　D．", "∅"),
 ("2．若复数", "z", "满足", "(1+i)z=2i", "，则", "|z|=", "（　　）"),
 ("3．函数", "f(x)=sin(2x+π/3)", "的最小正周期是多少？"),
 ("4．设等差数列", "{aₙ}", "的前", "n", "项和为", "Sₙ", "，若", "a₃=5", "，", "S₅=25", "，求公差。"),
 ("5．已知函数", "f(x)=∑ xᵏ/k", "，求证：当", "n≥2", "时，", "f(x)<−ln(1−x)", "。"),
 ("6．在三角形", "ABC", "中，角", "A,B,C", "所对的边分别为", "a,b,c", "，且", "a²+b²−c²=√3ab", "，求角", "C", "的大小。"),
 ("7．已知椭圆的离心率为二分之一，左右焦点分别为", "F₁,F₂", "，过点", "F₁", "的直线交椭圆于", "M,N", "两点，求三角形的周长。"),
 ("8．计算定积分", "∫₀¹xeˣdx", "，并说明每一步的理由。"),
]
DISPLAY = ["f(x)=∑ₖ₌₁ⁿ xᵏ/k,  x∈(0,1)", "a²+b²−c²=√3·ab"]
EXAM_HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Z" svg:font-family="'AR PL SungtiL GB'"/><style:font-face style:name="K" svg:font-family="'AR PL KaitiM GB'"/><style:font-face style:name="M" svg:font-family="'Latin Modern Math'"/></office:font-face-decls>
<office:automatic-styles>
<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.25cm"/><style:text-properties style:font-name="Z" style:font-name-asian="Z" fo:font-size="11pt" style:font-size-asian="11pt"/></style:style>
<style:style style:name="D" style:family="paragraph"><style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.25cm"/><style:text-properties style:font-name="M" fo:font-size="12pt"/></style:style>
<style:style style:name="H" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.3cm" fo:margin-bottom="0.25cm"/><style:text-properties style:font-name-asian="K" style:font-name="K" fo:font-size="12pt" style:font-size-asian="12pt"/></style:style>
<style:style style:name="T" style:family="paragraph"><style:paragraph-properties fo:text-align="center" fo:margin-bottom="0.4cm"/><style:text-properties style:font-name-asian="K" style:font-name="K" fo:font-size="16pt" style:font-size-asian="16pt"/></style:style>
<style:style style:name="m" style:family="text"><style:text-properties style:font-name="M" style:font-name-complex="M"/></style:style>
</office:automatic-styles>
<office:body><office:text>
"""


def para(parts):
    """A question: its parts alternate between prose and mathematics."""
    out = []
    for k, p in enumerate(parts):
        out.append(f'<text:span text:style-name="m">{esc(mi(p))}</text:span>' if k % 2 else p)
    return '<text:p text:style-name="P">' + "".join(out) + "</text:p>"


def exam():
    """The exam page as flat ODT."""
    body = [EXAM_HEAD, '<text:p text:style-name="T">二〇二六年数学模拟考试（理科）</text:p>',
    '<text:p text:style-name="H">一、选择题：本题共四小题，每小题五分</text:p>']
    for q in Q[:5]: body.append(para(q))
    body.append('<text:p text:style-name="H">二、解答题：解答应写出文字说明</text:p>')
    body.append(para(Q[5])); body.append(f'<text:p text:style-name="D">{esc(mi(DISPLAY[0]))}</text:p>')
    body.append(para(Q[6])); body.append(f'<text:p text:style-name="D">{esc(mi(DISPLAY[1]))}</text:p>')
    for q in Q[7:]: body.append(para(q))
    body.append("</office:text></office:body></office:document>\n")
    return "".join(body)


def strip_maps(raw, face):
    """`raw` (uncompressed PDF) with the ToUnicode entries of every font named `face` removed."""
    for m in re.finditer(rb"\d+ 0 obj\n<<(.*?)>>\nendobj", raw, re.S):
        if face in m.group(1) and b"/ToUnicode" in m.group(1):
            raw = raw.replace(m.group(0), re.sub(rb"/ToUnicode \d+ 0 R", b"", m.group(0)))
    return raw


def variants(out):
    """The exam's variants, by editing its uncompressed objects."""
    with tempfile.TemporaryDirectory() as work:
        plain = os.path.join(work, "plain.pdf")
        subprocess.run(["qpdf", "--qdf", "--object-streams=disable", os.path.join(out, "exam.pdf"), plain], check=True)
        raw = open(plain, "rb").read()
        body = re.findall(rb"/([A-Z]{6}\+BousungEG-Light-GB)", raw)[0]
        head = re.findall(rb"/([A-Z]{6}\+GBZenKai-Medium)", raw)[0]
        renamed = raw.replace(body, body[:7] + b"CambriaMath")
        for name, data in (("exam_mathface", renamed), ("exam_nomap", strip_maps(raw, head)),
                           ("exam_mathface_nomap", strip_maps(renamed, b"CambriaMath"))):
            edited = os.path.join(work, name + ".qdf")
            open(edited, "wb").write(data)
            with open(os.path.join(out, name + ".pdf"), "wb") as f:
                subprocess.run(["fix-qdf", edited], stdout=f, check=True)


def main(argv):
    out = os.path.abspath(argv[1] if len(argv) > 1 else "build/textmode")
    os.makedirs(out, exist_ok=True)
    sources = {"lo_report": doc("Annual Station Report", "Liberation Serif", "2cm", "block", 4),
               "lo_runin": doc("Field Campaign Notes", "Liberation Sans", "4.5cm", "runin", 0),
               "lo_memo": doc("Operations Memo", "DejaVu Serif", "3.5cm", "block", 5),
               "exam": exam()}
    with tempfile.TemporaryDirectory() as work:
        for name, text in sources.items():
            open(os.path.join(work, name + ".fodt"), "w").write(text)
        subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(work, "profile"),
                        "--convert-to", "pdf", "--outdir", out] + [os.path.join(work, n + ".fodt") for n in sources],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    variants(out)


if __name__ == "__main__":
    main(sys.argv)

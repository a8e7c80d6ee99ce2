#!/usr/bin/python3
"""Hostile office packages for the memory benchmark, written in pieces so the
generator itself stays small.

  make_bombs.py docx OUT MB        a .docx whose word/document.xml inflates to
                                   about MB megabytes of short paragraphs
  make_bombs.py pptx OUT MB        a .pptx whose one slide holds about MB
                                   megabytes of short text boxes
  make_bombs.py pictures OUT N PX  a .pptx of N slides, each with one PNG of
                                   PX x PX pixels (one colour, so tiny on disk)
"""
import struct
import sys
import zipfile
import zlib

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def rels(items):
    body = "".join(f'<Relationship Id="{i}" Type="{REL}{t}" Target="{target}"/>' for i, t, target in items)
    return f'<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def types(overrides, defaults=()):
    d = "".join(f'<Default Extension="{e}" ContentType="{c}"/>' for e, c in
                [("rels", "application/vnd.openxmlformats-package.relationships+xml"),
                 ("xml", "application/xml"), *defaults])
    o = "".join(f'<Override PartName="{n}" ContentType="{c}"/>' for n, c in overrides)
    return ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
            f'package/2006/content-types">{d}{o}</Types>')


def write_repeated(z, name, head, piece, tail, megabytes):
    """Writes head, piece repeated to about `megabytes` MB, tail, deflated."""
    block = piece * max(1, (1 << 20) // len(piece))
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, "w", force_zip64=True) as f:
        f.write(head.encode())
        data = block.encode()
        for _ in range(int(megabytes)):
            f.write(data)
        f.write(tail.encode())


def docx_bomb(out, mb):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", types([(
            "/word/document.xml",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")]))
        z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")]))
        write_repeated(z, "word/document.xml", f'<?xml version="1.0"?><w:document xmlns:w="{W}"><w:body>',
                       "<w:p><w:r><w:t>Lorem ipsum dolor sit amet.</w:t></w:r></w:p>",
                       "</w:body></w:document>", mb)


def deck_parts(z, slides, slide_rels):
    ids = "".join(f'<p:sldId id="{256 + i}" r:id="rId{i + 1}"/>' for i in range(slides))
    z.writestr("ppt/presentation.xml",
               f'<p:presentation xmlns:p="{P}" xmlns:r="{R}"><p:sldIdLst>{ids}</p:sldIdLst></p:presentation>')
    z.writestr("ppt/_rels/presentation.xml.rels",
               rels([(f"rId{i + 1}", "slide", f"slides/slide{i + 1}.xml") for i in range(slides)]))
    z.writestr("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")]))
    over = [("/ppt/presentation.xml",
             "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")]
    over += [(f"/ppt/slides/slide{i + 1}.xml", "application/vnd.openxmlformats-officedocument.presentationml.slide+xml")
             for i in range(slides)]
    z.writestr("[Content_Types].xml", types(over, [("png", "image/png")]))
    for i in range(slides):
        if slide_rels:
            z.writestr(f"ppt/slides/_rels/slide{i + 1}.xml.rels", slide_rels(i))


SP = ('<p:sp><p:nvSpPr><p:cNvPr id="2" name="t"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
      '<a:xfrm><a:off x="0" y="0"/><a:ext cx="9" cy="9"/></a:xfrm></p:spPr><p:txBody><a:bodyPr/>'
      '<a:p><a:r><a:t>Lorem ipsum</a:t></a:r></a:p></p:txBody></p:sp>')


def pptx_bomb(out, mb):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        deck_parts(z, 1, None)
        write_repeated(z, "ppt/slides/slide1.xml",
                       f'<p:sld xmlns:p="{P}" xmlns:a="{A}" xmlns:r="{R}"><p:cSld><p:spTree>',
                       SP, "</p:spTree></p:cSld></p:sld>", mb)


def png(px):
    raw = (b"\x00" + b"\x80\x40\x20" * px)
    idat = zlib.compressobj(9)
    data = b"".join(idat.compress(raw) for _ in range(px)) + idat.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", px, px, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def picture_deck(out, n, px):
    blob = png(px)
    pic = ('<p:pic><p:nvPicPr><p:cNvPr id="2" name="p"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>'
           '<a:blip r:embed="rId1"/></p:blipFill><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="9" cy="9"/>'
           '</a:xfrm></p:spPr></p:pic>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        deck_parts(z, n, lambda i: rels([("rId1", "image", f"../media/image{i + 1}.png")]))
        for i in range(n):
            z.writestr(f"ppt/slides/slide{i + 1}.xml",
                       f'<p:sld xmlns:p="{P}" xmlns:a="{A}" xmlns:r="{R}"><p:cSld><p:spTree>{pic}'
                       '</p:spTree></p:cSld></p:sld>')
            z.writestr(f"ppt/media/image{i + 1}.png", blob, zipfile.ZIP_STORED)


if __name__ == "__main__":
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "docx":
        docx_bomb(out, float(sys.argv[3]))
    elif kind == "pptx":
        pptx_bomb(out, float(sys.argv[3]))
    else:
        picture_deck(out, int(sys.argv[3]), int(sys.argv[4]))

#!/usr/bin/python3
"""PDFs of other scripts made by the office suite from text nobody here wrote.

    bench/pdfloader/make_office_scripts.py OUT_DIR

For each language below, the longer translated messages of the system's
message catalogues (/usr/share/locale/LANG/LC_MESSAGES/*.mo, Debian's own
translations) are written as an HTML page (paragraphs, then a ruled table of
shorter messages, right to left where the script reads so) and converted to
PDF with `soffice --headless --convert-to pdf`. Prints the PDFs' paths. The
fonts are whatever the system has (fonts-dejavu, fonts-hosny-amiri,
fonts-tlwg-*, fonts-wqy-microhei, fonts-unfonts-core).
"""
import gettext
import glob
import html
import os
import subprocess
import sys
import tempfile

LANGS = {"ar": "rtl", "he": "rtl", "fa": "rtl", "el": "ltr", "ru": "ltr", "th": "ltr", "vi": "ltr",
         "ja": "ltr", "ko": "ltr", "zh_CN": "ltr"}
PROSE = 9000   # characters of paragraphs per language
ROWS = 24      # table rows


def messages(lang):
    out = []
    for mo in sorted(glob.glob(f"/usr/share/locale/{lang}/LC_MESSAGES/*.mo")):
        try:
            with open(mo, "rb") as f:
                catalog = gettext.GNUTranslations(f)._catalog
        except Exception:  # a catalogue Python cannot read is left out
            continue
        for key in sorted(k for k in catalog if isinstance(k, str) and k):
            value = catalog[key]
            if isinstance(value, str) and "%" not in value and "\\" not in value:
                out.append(" ".join(value.split()))
    return out


def page(lang, direction):
    said = messages(lang)
    prose, size = [], 0
    for m in said:
        if len(m) >= 60 and size < PROSE and m not in prose:
            prose.append(m)
            size += len(m)
    short = [m for m in said if 8 <= len(m) <= 30]
    short = list(dict.fromkeys(short))[: ROWS * 3]
    rows = [short[i:i + 3] for i in range(0, len(short) - 2, 3)]
    body = "".join(f"<p>{html.escape(p)}</p>\n" for p in prose)
    table = "".join("<tr>" + "".join(f"<td>{html.escape(c)}</td>" for c in r) + "</tr>\n" for r in rows)
    return (f'<!DOCTYPE html><html lang="{lang.replace("_", "-")}" dir="{direction}"><head><meta charset="utf-8">'
            f"<title>{lang}</title></head><body>\n<h1>{html.escape(prose[0][:40]) if prose else lang}</h1>\n"
            f'{body}<table border="1" cellspacing="0" cellpadding="3">\n{table}</table>\n</body></html>\n')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[1])
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        sources = []
        for lang, direction in LANGS.items():
            path = os.path.join(work, f"office-{lang}.html")
            with open(path, "w", encoding="utf-8") as f:
                f.write(page(lang, direction))
            sources.append(path)
        env = dict(os.environ, HOME=work)
        subprocess.run(["soffice", "--headless", "--convert-to", "pdf:writer_web_pdf_Export", "--outdir", out]
                       + sources, env=env, check=True, capture_output=True)
    for lang in LANGS:
        pdf = os.path.join(out, f"office-{lang}.pdf")
        if os.path.exists(pdf):
            print(pdf)


if __name__ == "__main__":
    main()

#!/bin/bash
# The pipeline loader's records in text mode on papers with bold headings
# (texlive-publishers-doc; most set run-in bold headings), per paper:
#   records   records in all;
#   in_path   records whose path holds a heading, and the distinct headings;
#   numbers   records that are a bare number (digits alone, or a lower-case
#             roman numeral): a page number, which running feet at about 88%
#             of the height must not give, unless a figure's label or a
#             formula's limit left alone (read the records to tell);
#   pictures  picture records, and those whose text is a lone ":" separator
#             (":\n" with nothing on one side of it).
# Then formulas read with formula_enable=true on the math chapter of a
# Chinese book set in a math font (lshort-zh-cn pages 51-72,
# texlive-lang-chinese): display formulas ($$...$$ records), inline formulas
# ($...$ in text; the same text read with formulas off tells a literal "$"),
# and those of either kind holding a CJK character, which none may.
# With a second program the same figures of that one ("before") too.
# Usage: bench/pipeline/text_figures.sh BUILD_DIR [BEFORE_BUILD_DIR]
# (a directory holding norvane but no CMakeCache.txt is run as it is).
set -euo pipefail
build=${1:?usage: text_figures.sh BUILD_DIR [BEFORE_BUILD_DIR]}
before=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common.sh"
bench_norvane "$build" $before
# nproc counts OMP_THREAD_LIMIT: the cores are read before it is set.
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
export OMP_THREAD_LIMIT=1 DEVICE_MODE=cpu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
L=/usr/share/doc/texlive-doc/latex
papers=(
  "$L/asmejour/asmejour-template.pdf"
  "$L/asmeconf/asmeconf-template.pdf"
  "$L/jmlr/pmlr-sample.pdf"
  "$L/mnras/mnras_guide.pdf"
  "$L/elsarticle/elstest-1p.pdf"
  "$L/acmart/samples/sample-sigconf.pdf"
  "$L/ieeetran/testflow_doc.pdf"
)
math=$L/lshort-chinese/lshort-zh-cn.pdf
load() {  # load NAME DIR FILE OPTION...: records of DIR's norvane in text mode
  local out="$work/$1.jsonl"
  "$(cd "$2" && pwd)/norvane" load "$3" --module community.document_loaders.pipeline_loader \
    --option parse_method=txt "${@:4}" >"$out" 2>"$work/$1.log"
  echo "$out"
}
paper_figures() {  # paper_figures RECORDS.jsonl
  /usr/bin/python3 - "$1" <<'PY'
import json, re, sys
n = in_path = numbers = pictures = bare = 0
heads = set()
for line in open(sys.argv[1], encoding="utf-8"):
    d = json.loads(line)
    m, text = d["metadata"], d["page_content"]
    n += 1
    if any(h.strip() for h in m.get("path", [])):
        in_path += 1
        heads.update(h for h in m["path"] if h.strip())
    if m.get("data_type") == "text" and re.fullmatch(r"\s*(\d{1,4}|[ivxlc]{1,6})\s*", m.get("doc_content", "")):
        numbers += 1
    if m.get("data_type") == "image":
        pictures += 1
        t = text.strip(" ")
        bare += t == ":" or t.startswith(":\n") or t.endswith(":\n") or t == ":\n"
print("%4d %4d %4d %4d %4d/%-3d" % (n, in_path, len(heads), numbers, bare, pictures))
PY
}
formula_figures() {  # formula_figures WITH.jsonl WITHOUT.jsonl
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, re, sys
cjk = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uf900-\ufaff\uff00-\uffef]")
def contents(path):
    return [json.loads(l)["metadata"].get("doc_content", "") for l in open(path, encoding="utf-8")]
def inline(texts):
    out = []
    for t in texts:
        if t.startswith("$$") and t.endswith("$$"):
            continue
        out += re.findall(r"(?<!\$)\$([^$\n]+)\$(?!\$)", t)
    return out
with_f, without = contents(sys.argv[1]), contents(sys.argv[2])
display = [t[2:-2] for t in with_f if len(t) > 4 and t.startswith("$$") and t.endswith("$$")]
literal = set(inline(without))  # "$" the page itself writes
found = [f for f in inline(with_f) if f not in literal]
bad = [f for f in display + found if cjk.search(f)]
print("display %d, inline %d, holding CJK %d" % (len(display), len(found), len(bad)))
for f in bad[:10]:
    print("    CJK in formula:", f[:120])
PY
}
run_all() {  # run_all LABEL DIR
  echo "$1:"
  printf '  %-26s %4s %4s %4s %4s %4s %s\n' paper pages recs in_path heads nums 'bad:/pictures'
  for p in "${papers[@]}"; do
    [ -f "$p" ] || { echo "  missing: $p (texlive-publishers-doc)"; continue; }
    local name
    name=$(basename "$p" .pdf)
    printf '  %-26s %4s %s\n' "$name" "$(mutool info "$p" 2>/dev/null | sed -n 's/^Pages: //p')" \
      "$(paper_figures "$(load "$1.$name" "$2" "$p")")"
  done
  if [ -f "$math" ]; then
    [ -f "$work/math.pdf" ] || mutool merge -o "$work/math.pdf" "$math" 51-72
    echo "  lshort-zh-cn 51-72, formula_enable=true: $(formula_figures \
      "$(load "$1.math_on" "$2" "$work/math.pdf" --option formula_enable=true)" \
      "$(load "$1.math_off" "$2" "$work/math.pdf" --option formula_enable=false)")"
  else
    echo "  missing: $math (texlive-lang-chinese)"
  fi
}
run_all after "$build"
[ -z "$before" ] || run_all before "$before"

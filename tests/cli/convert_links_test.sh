#!/usr/bin/env bash
# Converted documents do not reach outside themselves: a Word file (through
# the Word-via-PDF loader) whose picture is linked from a loopback server or
# from a local file, a legacy .doc and a legacy .ppt linked to the server. The
# server counts what reaches it: nothing may. Needs soffice (skipped, 77,
# without it).
. "$(dirname "$0")/cli_common.sh"
command -v soffice >/dev/null || { echo "skip: no soffice"; exit 77; }
make="/usr/bin/python3 $fixtures/make_linked_docs.py"

/usr/bin/python3 "$fixtures/count_requests.py" "$tmp/port" "$tmp/requests" &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.1; done
[ -s "$tmp/port" ] || { echo "FAIL: the loopback server did not start"; exit 1; }
url="http://127.0.0.1:$(cat "$tmp/port")"
: >"$tmp/requests"

mkdir -p "$tmp/web" "$tmp/local" "$tmp/doc" "$tmp/ppt"
$make docx "$tmp/web/linked.docx" "$url/docx.png"
$make png "$tmp/picture.png"
$make docx "$tmp/local/linked.docx" "file://$tmp/picture.png"
cp "$fixtures/links/linked_url.doc" "$tmp/doc/linked.doc"
cp "$fixtures/links/linked_url.ppt" "$tmp/ppt/linked.ppt"
$make port "$tmp/doc/linked.doc" "$(cat "$tmp/port")"
$make port "$tmp/ppt/linked.ppt" "$(cat "$tmp/port")"

# The four loads run side by side; each converter has a profile of its own.
word_pdf="--module community.document_loaders.norvane_docx_loader"
# shellcheck disable=SC2086 # the options are words on purpose
for c in "web $word_pdf" "local $word_pdf" "doc" "ppt"; do
  set -- $c
  name=$1; shift
  file=$(ls "$tmp/$name"/linked.*)
  ( "$bin" load "$file" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"; echo $? >"$tmp/$name.status" ) &
done
wait_loads() { for n in web local doc ppt; do while [ ! -s "$tmp/$n.status" ]; do sleep 0.5; done; done; }
wait_loads

expect() {  # expect NAME TEXT: exit 0 and TEXT in a record
  local st; st=$(cat "$tmp/$1.status")
  if [ "$st" != 0 ]; then echo "FAIL: $1: exit $st"; tail -3 "$tmp/$1.err"; fail=1; return; fi
  grep -q "$2" "$tmp/$1.out" || { echo "FAIL: $1: '$2' is in no record"; fail=1; }
}
expect web "Before the linked picture"
expect local "After the linked picture"
expect doc "Before the linked picture"
expect ppt "Slide with a linked picture"
if [ -s "$tmp/requests" ]; then
  echo "FAIL: $(wc -l <"$tmp/requests") request(s) reached the server:"; cat "$tmp/requests"; fail=1
fi
for n in web local; do
  grep -q "outside the document not followed" "$tmp/$n.err" || { echo "FAIL: $n: the left-out link is not logged"; fail=1; }
done
grep -q "$url/docx.png" "$tmp/web.err" || { echo "FAIL: web: the log does not name the link"; fail=1; }
# The local picture was not read: the converted PDF holds no picture.
if mutool info -I "$tmp/local/linked.pdf" 2>/dev/null | grep -q "^Images ("; then
  echo "FAIL: local: the linked local picture reached the PDF"; fail=1
fi
[ "$fail" = 0 ] && echo "linked documents: no request, no local file read"
exit "$fail"

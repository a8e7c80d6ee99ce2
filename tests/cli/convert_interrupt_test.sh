#!/usr/bin/env bash
# SIGTERM or SIGINT in the middle of a conversion ends the converter with the
# load and leaves no norvane-* folder in the temporary directory: a Word file
# through the Word-via-PDF loader, a legacy .doc and a legacy .ppt. Each load
# gets its signal once its office process is running, whatever the machine's
# speed. Needs soffice (skipped, 77, without it).
. "$(dirname "$0")/cli_common.sh"
command -v soffice >/dev/null || { echo "skip: no soffice"; exit 77; }

# The pid of the load's converter (a child of the load, leading its group).
converter_of() { ps -o pid= --ppid "$1" | awk 'NR == 1 { print $1 }'; }

interrupt() {  # interrupt SIGNAL FILE [load options...]
  local sig=$1 file=$2; shift 2
  export TMPDIR="$tmp/tmp-$sig-${file##*.}"
  mkdir -p "$TMPDIR"
  # A shell starts background jobs with SIGINT ignored: give it back.
  /usr/bin/python3 -c 'import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])' \
    "$bin" load "$file" "$@" >/dev/null 2>"$tmp/err" &
  local load=$! group="" started=""
  for _ in $(seq 1200); do  # up to 2 minutes for the office process to start
    kill -0 "$load" 2>/dev/null || break
    group=$(converter_of "$load")
    if [ -n "$group" ] && pgrep -g "$group" soffice.bin >/dev/null; then started=1; break; fi
    sleep 0.1
  done
  if [ -z "$started" ]; then
    echo "FAIL: $sig ${file##*.}: the converter was not seen running"; tail -3 "$tmp/err"; fail=1
    kill -KILL "$load" 2>/dev/null; wait "$load" 2>/dev/null; return
  fi
  kill "-$sig" "$load"
  wait "$load"
  local st=$? want=$((128 + $(kill -l "$sig")))
  # Ended by the signal itself, not by an error about the killed converter.
  [ "$st" = "$want" ] || { echo "FAIL: $sig ${file##*.}: exit status $st, wanted $want"; tail -3 "$tmp/err"; fail=1; }
  local left=""
  for _ in $(seq 100); do  # killed; zombies wait for a reaper and do not count
    left=$(ps -o pid=,stat= -g "$group" | awk '$2 !~ /^Z/ { print $1 }')
    [ -z "$left" ] && break
    sleep 0.1
  done
  [ -z "$left" ] || { echo "FAIL: $sig ${file##*.}: converter processes left: $left"; fail=1; }
  local folders; folders=$(ls -d "$TMPDIR"/norvane-* 2>/dev/null)
  [ -z "$folders" ] || { echo "FAIL: $sig ${file##*.}: temporary folders left: $folders"; fail=1; }
  unset TMPDIR
}

cp "$fixtures/links/linked_url.doc" "$tmp/legacy.doc"
cp "$fixtures/links/linked_url.ppt" "$tmp/legacy.ppt"
/usr/bin/python3 "$fixtures/make_linked_docs.py" docx "$tmp/word.docx" "http://127.0.0.1:9/none.png"
interrupt TERM "$tmp/word.docx" --module community.document_loaders.norvane_docx_loader
interrupt INT "$tmp/legacy.doc"
interrupt TERM "$tmp/legacy.ppt"
[ "$fail" = 0 ] && echo "interrupted conversions: no converter and no temporary folder left"
exit "$fail"

#!/bin/bash
# Compares the records two builds give for the CSV files found on this machine
# (documentation and data files of installed packages; no file is written
# here): each file is loaded by the CSV loader and by the spreadsheet loader
# (whose CSV road is the table layer's read_csv), record ids masked, and the
# two programs' JSON Lines compared byte for byte.
# Usage: bench/xlsx/csv_records.sh OLD_NORVANE NEW_NORVANE [FILE ...]
# Without files, every .csv under /usr/share and /usr/lib up to 20 MB.
# Exit status 1 when any output differs.
set -euo pipefail
old=${1:?usage: csv_records.sh OLD_NORVANE NEW_NORVANE [FILE ...]}
new=${2:?usage: csv_records.sh OLD_NORVANE NEW_NORVANE [FILE ...]}
shift 2
if [ $# -eq 0 ]; then
  mapfile -t files < <(find /usr/share /usr/lib -name '*.csv' -type f -size -20M 2>/dev/null | sort)
else
  files=("$@")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mask() { sed -E 's/"id":"[^"]*"/"id":""/g'; }
same=0 differ=0 refused=0
for f in "${files[@]}"; do
  for class in NorvaneCSVLoader NorvaneXlsxLoader; do
    case $class in
      NorvaneCSVLoader) module=community.document_loaders.norvane_csv_loader ;;
      *) module=community.document_loaders.norvane_xlsx_loader ;;
    esac
    a=0 b=0
    "$old" load "$f" --module "$module" --class "$class" 2>/dev/null | mask > "$work/old" || a=$?
    "$new" load "$f" --module "$module" --class "$class" 2>/dev/null | mask > "$work/new" || b=$?
    if [ "$a" != "$b" ] || ! cmp -s "$work/old" "$work/new"; then
      echo "DIFFERS: $class $f (exit $a / $b)"
      differ=$((differ + 1))
    elif [ "$a" != 0 ]; then
      refused=$((refused + 1))
    else
      same=$((same + 1))
    fi
  done
done
echo "${#files[@]} files: $same loads identical, $refused refused by both alike, $differ differ"
[ "$differ" = 0 ]

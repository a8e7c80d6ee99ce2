# Sourced by the program's script tests: `bin` (the program), `fixtures`, the
# failure flag and a private directory removed on exit.
set -u
bin="$1"
fixtures="$2"
fail=0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

#!/usr/bin/env bash
# Fetches the vis-network standalone bundle (the library with its styles, one
# file) from the npm registry at a pinned version and checks its digest. The
# graph layer inlines it into every HTML view it writes, so the pages open
# offline; the build reads it from here and checks the digest again.
#
# Result: third_party/data/vis-network.min.js (git-ignored).
# Idempotent: nothing is fetched when a file with the right digest is present.
set -euo pipefail

VERSION="10.1.5"
SHA256="b427322ad953d70ab75d1b798ebb8349863502f244e02de3e12a4ab7dfeddf2c"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dest="$root/third_party/data"
file="$dest/vis-network.min.js"

have_sum() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$SHA256" ]; }

if have_sum "$file"; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "vis-network: npm is required to fetch vis-network@$VERSION" >&2
  exit 1
fi

mkdir -p "$dest"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "vis-network@$VERSION" >/dev/null)
tar -xzf "$work"/vis-network-*.tgz -C "$work" package/standalone/umd/vis-network.min.js
if ! have_sum "$work/package/standalone/umd/vis-network.min.js"; then
  echo "vis-network: checksum mismatch for standalone/umd/vis-network.min.js in vis-network@$VERSION" >&2
  exit 1
fi
cp "$work/package/standalone/umd/vis-network.min.js" "$file.tmp" && mv "$file.tmp" "$file"
echo "vis-network: installed $file" >&2

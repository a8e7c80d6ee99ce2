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
. "$root/scripts/lib/npm-data.sh"
npm_data_fetch vis-network vis-network "$VERSION" standalone/umd/vis-network.min.js "$SHA256" \
  "$root/third_party/data/vis-network.min.js"

#!/usr/bin/env bash
# Retrieval-side benchmarks: the chat stream against `curl -N` receiving the
# same SSE stream from a loopback server (one event per server write, then the
# whole stream in large pieces); peak memory of reading one large
# knowledge-service reply and one large chat event, against their size; graph
# reply path parsing per row at growing row counts.
#   bench/net/run.sh BUILD_DIR [CHUNKS]   (default 100000 chunks)
# Needs curl (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build=${1:?usage: run.sh BUILD_DIR [CHUNKS]}
chunks=${2:-100000}
. bench/common.sh
bench_build "$build" bench_sse bench_path_parse bench_reply_memory
bin="$build/bench"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "== chat stream, $chunks chunks, one event per server write"
"$bin/bench_sse" "$chunks" --per-event
echo "== chat stream, $chunks chunks, whole stream in large pieces"
"$bin/bench_sse" "$chunks"
echo "== peak memory of one large reply (10 and 50 MB)"
for mb in 10 50; do "$bin/bench_reply_memory" reply "$mb"; "$bin/bench_reply_memory" event "$mb"; done
echo "== graph reply path parsing"
"$bin/bench_path_parse" 1000 10000 40000

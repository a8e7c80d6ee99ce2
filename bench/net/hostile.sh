#!/usr/bin/env bash
# Hostile servers against the retrievers and the chat client: replies nested
# 200,000 deep, 2 GiB of chat events in 7.5 MB of gzip, and a stream of
# keep-alive comments that never ends. Each row runs the `retrieve` or `chat`
# command of the host program against bench/net/hostile_server.py on
# 127.0.0.1 and must end within 10 s and 1 GB of peak memory with exit 1 and a
# one-line reason naming the limit passed. The commands run in
# bench_net_commands, which holds them without the document loaders; set
# NORVANE=path/to/norvane to run the host program itself.
#   bench/net/hostile.sh [BUILD_DIR]   (default build/release; configured as a
#                                       Release build when not configured yet)
# The server stops with the script, and by itself after five minutes.
set -uo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build="${1:-build/release}"
. bench/common.sh
if [ -n "${NORVANE:-}" ]; then
  bin="$NORVANE"
else
  bench_build "$build" bench_net_commands
  bin="$build/bench/bench_net_commands"
fi
tmp="$(mktemp -d)"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"

/usr/bin/python3 bench/net/hostile_server.py "$tmp/port" 300 &
server_pid=$!
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
[ -s "$tmp/port" ] || { echo "the hostile server did not start"; exit 1; }
base="http://127.0.0.1:$(cat "$tmp/port")"
printf 'service:\n  zor_service:\n    default_token: t\n    zor_host: %s/\n    agent_search_url: agent/search\n    graphrag_url: graph/query\n' \
  "$base" >"$tmp/config.yaml"
export NORVANE_CONFIG="$tmp/config.yaml"
fail=0

# row NAME REASON COMMAND...: runs the command under a 60 s cut-off; it must
# exit 1 within 10 s and 1 GB, its last standard-error line naming REASON.
row() {
  local name="$1" reason="$2"; shift 2
  /usr/bin/time -f "%e %M" -o "$tmp/time" timeout 60 "$@" >"$tmp/out" 2>"$tmp/err" </dev/null
  local st=$? secs kb verdict=ok
  read -r secs kb < <(tail -n 1 "$tmp/time") 2>/dev/null || { secs=?; kb=0; }
  local said
  said=$(grep -v '^Command exited' "$tmp/err" | tail -n 1)
  [ "$st" = 1 ] || verdict="exit $st, wanted 1"
  [ "$verdict" = ok ] && ! grep -qF -- "$reason" <<<"$said" && verdict="reason not named"
  awk -v s="$secs" 'BEGIN { exit !(s + 0 < 10) }' || verdict="too slow"
  [ "${kb:-0}" -lt 1048576 ] || verdict="too much memory"
  printf '%-34s %6ss %8.1f MB  exit %s  %s\n' "$name" "$secs" "$(awk -v k="${kb:-0}" 'BEGIN{print k/1024}')" "$st" "$verdict"
  printf '  %s\n' "$(head -c 300 <<<"$said")"
  [ "$verdict" = ok ] || fail=1
}

echo "== retrievers (norvane retrieve; seconds, peak RSS)"
row "gateway reply nested 200,000 deep" "limit of 512 levels" \
  "$bin" retrieve gateway --question q --app-id a
row "knowledge reply nested 200,000 deep" "limit of 512 levels" \
  "$bin" retrieve fusion --question q --kb-id 1

echo "== chat client (norvane chat)"
row "chat event nested 200,000 deep" "limit of 512 levels" \
  env NORVANE_CHAT_BASE_URL="$base/deep/v1" "$bin" chat
row "2 GiB of events, 7.5 MB gzip" "limit of 32 MiB in total" \
  env NORVANE_CHAT_BASE_URL="$base/flood/v1" "$bin" chat
# The idle limit is 5 s and a comment comes every second; only the total
# limit (6 s here, 1800 s by default) ends the stream.
row "keep-alive comments for ever" "timed out after 6 s" \
  env NORVANE_CHAT_BASE_URL="$base/alive/v1" NORVANE_CHAT_IDLE_TIMEOUT=5 NORVANE_CHAT_TIMEOUT=6 "$bin" chat

exit $fail

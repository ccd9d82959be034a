#!/bin/sh
# Times the MCP server on standard input and output: 100,000 pings written at once after the
# handshake (requests answered per second), and the warm time of one tools/list (its answer built
# and written), from the difference between sessions of 1 and of 2001 listings.
# Usage: bench/mcp_ping.sh BUILD_DIR (a Release build)
set -e
build=${1:?usage: mcp_ping.sh BUILD_DIR}
exe="$build/pixoria"
[ -x "$exe" ] || { echo "mcp_ping : $exe absent" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

init='{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
lines() {  # count method -> the session's input on stdout
  awk -v n="$1" -v m="$2" -v init="$init" 'BEGIN {
    print init
    for (i = 1; i <= n; i++) printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"%s\"}\n", i, m
  }'
}

# Wall time of one session, best of three, in seconds; the answers are counted in $work/count.
session() {
  best=""
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    "$exe" --mcp-stdio --headless <"$1" | wc -l >"$work/count"
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
  done
  echo "$best"
}

lines 100000 ping >"$work/pings"
lines 0 ping >"$work/empty"
t_pings=$(session "$work/pings")
[ "$(cat "$work/count")" = 100001 ] || { echo "mcp_ping : réponses manquantes" >&2; exit 1; }
t_empty=$(session "$work/empty")
echo "$t_pings $t_empty" | awk '{ d = $1 - $2; printf "mcp ping : 100000 pings en %.3f s (démarrage %.3f s déduit) : %.0f requêtes/s\n", d, $2, 100000 / d }'

lines 1 tools/list >"$work/list1"
lines 2001 tools/list >"$work/list2001"
t1=$(session "$work/list1")
t2001=$(session "$work/list2001")
size=$("$exe" --mcp-stdio --headless <"$work/list1" | tail -1 | wc -c)
echo "$t1 $t2001 $size" | awk '{ printf "mcp tools/list à chaud : %.1f µs par liste (%d octets)\n", ($2 - $1) / 2000 * 1e6, $3 }'

#!/bin/sh
# Times the MCP server against a minimal server written with the official TypeScript SDK
# (bench/mcp_sdk_server.mjs, whose draw sets the same pixels in a 320x256 page): 100,000 pings and
# 10,000 draw calls of ten pixel operations each, written at once after the handshake. Prints the
# requests per second of both, start-up deducted as in mcp_ping.sh, and their ratio.
# Usage: bench/mcp_vs_sdk.sh BUILD_DIR (a Release build; scripts/setup has installed the SDK)
set -e
build=${1:?usage: mcp_vs_sdk.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
exe="$build/pixoria"
[ -x "$exe" ] || { echo "mcp_vs_sdk : $exe absent" >&2; exit 1; }
[ -d "$here/../tests/mcp_client/node_modules/@modelcontextprotocol/sdk" ] ||
  { echo "mcp_vs_sdk : SDK absent, lancer scripts/setup" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# count kind -> the session's input on stdout: the handshake, then `count` requests of one kind.
lines() {
  awk -v n="$1" -v kind="$2" 'BEGIN {
    print "{\"jsonrpc\":\"2.0\",\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\",\"capabilities\":{},\"clientInfo\":{\"name\":\"bench\",\"version\":\"1\"}}}"
    print "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"
    srand(7)
    for (i = 1; i <= n; i++) {
      if (kind == "ping") { printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"ping\"}\n", i; continue }
      ops = ""
      for (j = 0; j < 10; j++) {
        ops = ops sprintf("%s{\"op\":\"pixel\",\"x\":%d,\"y\":%d,\"color\":%d}", j ? "," : "",
                          int(rand() * 320), int(rand() * 256), int(rand() * 256))
      }
      printf "{\"jsonrpc\":\"2.0\",\"id\":%d,\"method\":\"tools/call\",\"params\":{\"name\":\"draw\",\"arguments\":{\"ops\":[%s]}}}\n", i, ops
    }
  }'
}

# server input -> wall time of one session, best of three, in seconds; answers counted in $work/count.
session() {
  best=""
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    case "$1" in
      pixoria) "$exe" --mcp-stdio --headless <"$2" | wc -l >"$work/count" ;;
      sdk) node "$here/mcp_sdk_server.mjs" <"$2" | wc -l >"$work/count" ;;
    esac
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
  done
  echo "$best"
}

# server kind count -> requests per second, start-up deducted.
rate() {
  t_full=$(session "$1" "$work/$2")
  [ "$(cat "$work/count")" = "$(($3 + 1))" ] ||
    { echo "mcp_vs_sdk : $1 : $(cat "$work/count") réponses au lieu de $(($3 + 1))" >&2; exit 1; }
  t_empty=$(session "$1" "$work/empty")
  echo "$t_full $t_empty $3" | awk '{ d = $1 - $2; if (d <= 0) d = 1e-9; printf "%.0f", $3 / d }'
}

lines 0 ping >"$work/empty"
lines 100000 ping >"$work/ping"
lines 10000 draw >"$work/draw"
# The draw batch must be served by our server, not answered as a pending tool.
first=$(head -3 "$work/draw" | "$exe" --mcp-stdio --headless | tail -1)
case "$first" in
  *'"isError":true'*) echo "mcp_vs_sdk : draw refusé : $first" >&2; exit 1 ;;
esac

for kind in ping draw; do
  n=100000
  [ "$kind" = draw ] && n=10000
  ours=$(rate pixoria "$kind" "$n")
  theirs=$(rate sdk "$kind" "$n")
  echo "$kind $n $ours $theirs" | awk '{
    printf "mcp %s : %d requêtes : pixoria %d requêtes/s, SDK TypeScript %d requêtes/s, rapport %.1f\n",
           $1, $2, $3, $4, $3 / $4 }'
done

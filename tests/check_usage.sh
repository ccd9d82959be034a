#!/bin/sh
# The real executable prints its four usage lines for --help and -h, in any position, exit 0.
exe="$1"
expected=$(printf 'orvanel-studio 0.1.0\n  (sans option)        fenêtre de dessin\n  --mcp-stdio          serveur MCP + fenêtre\n  --mcp-stdio --headless  serveur MCP seul\n')
for args in "--help" "-h" "--mcp-stdio -h" "x --help --headless"; do
  # shellcheck disable=SC2086
  out=$("$exe" $args) || { echo "exit code not 0 for $args"; exit 1; }
  [ "$out" = "$expected" ] || { echo "wrong usage text for $args:"; echo "$out"; exit 1; }
done
echo "usage text ok"

#!/bin/sh
# The links to the Amiga, figure by figure.
#   bench/amiga_link.sh BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
set -e
build="${1:-build-bench}"
root="$(cd "$(dirname "$0")/.." && pwd)"

# ---- page_to_arexx: greedy rectangles against one rectangle per run of each row ----
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
convert-im6.q16 -seed 1985 -size 320x256 plasma:fractal "$work/plasma.png"
echo "amiga_push : lignes ARexx d'une page 320x256 (objectif : 2x moins sur les aplats, jamais plus)"
"$build/bench/arexx_cover" "$root/tests/fixtures/dpcmd/formes.rexx" "$work/plasma.png"

# ---- live serial link (loopback TCP, a receiver that answers at once) ----
"$build/bench/bench_amiga_link" --benchmark_counters_tabular=false 2>/dev/null | awk '
  function counter(name,   i) {
    for (i = 1; i <= NF; i++) if (index($i, name "=") == 1) return substr($i, length(name) + 2)
    return ""
  }
  /^BM_LiveUpdatesPerSecond4K/ {
    printf "direct, page 3840x2160 RGBA : %s mises à jour par seconde (un carré de 24x24 toutes les 5 ms)\n", counter("updates_per_s")
    next
  }
  /^BM_LiveUpdatesPerSecond/ {
    printf "direct : %s mises à jour par seconde (but : 25 au moins, 30 au plus par le rythme de 33 ms)\n", counter("updates_per_s")
  }
  /^BM_Change/ {
    name = $1; sub(/^BM_Change/, "", name)
    printf "changement %-9s : %s octets tramés (%s s à 38400 bauds) ; image entière %s octets (%s s)\n", name, counter("update_bytes"), counter("update_s_38400"), counter("whole_bytes"), counter("whole_s_38400")
  }
  /^BM_Pass4K/ {
    what = index($1, "every_tile:1") ? "toute la page changée" : "un point changé"
    printf "page 3840x2160 RGBA, %s : %s %s par passe, processeur %s %s (but : 33 ms au plus), verrou %s µs (but : sous 1 ms)\n", what, $2, $3, $4, $5, counter("lock_us")
  }'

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

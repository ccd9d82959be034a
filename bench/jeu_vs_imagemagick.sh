#!/bin/sh
# Four 1024x1024 photo-like pictures (ImageMagick plasmas, fixed seeds) converted for an OCS/ECS
# game on one 32-colour palette with Floyd-Steinberg dithering: ours (bench_jeu, strength 0.25,
# scale 1) against ImageMagick on one thread on the four side by side (+append), less its
# read-and-write-only time; the mean colour error of both (compare -metric MAE); then our tile
# levels: exact merges of repeated tiles at 2048 and 4096 square (the second should stay within
# 5x the first: linear work), and tolerant merges with the budget search.
# Usage: bench/jeu_vs_imagemagick.sh BENCH_BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
set -eu
build="${1:?usage : jeu_vs_imagemagick.sh DOSSIER_DE_BUILD_BENCH}"
bench="$build/bench/bench_jeu"
[ -x "$bench" ] || { echo "introuvable : $bench" >&2; exit 1; }
command -v convert-im6.q16 >/dev/null || { echo "introuvable : convert-im6.q16" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

list=""
for s in 1 2 3 4; do
  convert-im6.q16 -seed "$s" -size 1024x1024 plasma: -depth 8 "$tmp/p$s.ppm"
  convert-im6.q16 "$tmp/p$s.ppm" "$tmp/p$s.png"
  list="$list${list:+:}$tmp/p$s.png"
done
convert-im6.q16 "$tmp/p1.ppm" "$tmp/p2.ppm" "$tmp/p3.ppm" "$tmp/p4.ppm" +append "$tmp/all.ppm"

. "$(dirname "$0")/timing.sh"

# One CSV per kind of run: the CSV writer wants the same counters on every row.
ours() {
  PIXORIA_BENCH_PICTURES="$list" PIXORIA_BENCH_OUT="$tmp/ours.ppm" "$bench" \
    --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$tmp/$1.csv"
}
ours convert '^BM_ConvertForTarget$'
ours exact '^BM_TileLevelExact/'
ours tolerant '^BM_TileLevelTolerant/'
# A column of our figures (median of 5) by its header name (user counters are quoted there).
field() {
  awk -F, -v n="\"$2_median\"" -v col="$3" '
    NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == col) c = i } }
    $1 == n { print $c }' "$tmp/$1.csv"
}

im="convert-im6.q16 -limit thread 1"
files="$tmp/p1.ppm $tmp/p2.ppm $tmp/p3.ppm $tmp/p4.ppm"
base="$(best_ms $im $files +append "$tmp/im.ppm")"
full="$(best_ms $im $files +append -dither FloydSteinberg -colors 32 "$tmp/im.ppm")"
ours_ms="$(field convert BM_ConvertForTarget cpu_time)"
mae() { compare-im6.q16 -metric MAE "$1" "$tmp/all.ppm" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
colours() { identify-im6.q16 -format %k "$1"; }

echo "convert_for_target of four 1024x1024 pictures, ecs, 32 colours, processor time (ImageMagick: best of 5, less read-and-write)"
awk -v o="$ours_ms" -v f="$full" -v b="$base" 'BEGIN {
  im = f - b; if (im < 0) im = 0
  printf "%-14s %10s\n", "", "ms"
  printf "%-14s %10.1f\n", "ours", o
  printf "%-14s %10.1f   (with read and write: %.1f ms)\n", "imagemagick", im, f
  printf "ratio (imagemagick / ours): %.2fx\n", (o > 0 ? im / o : 0)
}'
echo "mean colour error against the source"
echo "  ours:        MAE $(mae "$tmp/ours.ppm"), mean RGB distance $(field convert BM_ConvertForTarget mean_error), $(colours "$tmp/ours.ppm") colours"
echo "  imagemagick: MAE $(mae "$tmp/im.ppm"), $(colours "$tmp/im.ppm") colours"
t2="$(field exact BM_TileLevelExact/2048 cpu_time)"
t4="$(field exact BM_TileLevelExact/4096 cpu_time)"
awk -v a="$t2" -v b="$t4" 'BEGIN {
  printf "tile levels, exact merges of 16-pixel tiles: 2048x2048 %.1f ms, 4096x4096 %.1f ms (%.2fx for 4x the pixels)\n", a, b, (a > 0 ? b / a : 0)
}'
awk -v t="$(field tolerant BM_TileLevelTolerant/256 cpu_time)" -v n="$(field tolerant BM_TileLevelTolerant/256 tiles)" \
  -v d="$(field tolerant BM_TileLevelTolerant/256 tolerance)" 'BEGIN {
  printf "tile level 1024x1024 with noise, budget 256: %.1f ms, %d tiles at tolerance %.3f\n", t, n, d
}'

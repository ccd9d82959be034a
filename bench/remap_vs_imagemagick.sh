#!/bin/sh
# Floyd-Steinberg remap of a 1280x1024 photo-like picture (an ImageMagick plasma, fixed seed) onto
# one 256-colour palette: ours (bench_quantize) against ImageMagick's -remap on one thread, less
# its read-and-write-only time; then the mean colour error of both results, measured the same
# way (compare -metric MAE against the source, and the mean RGB distance of ours), and our
# median cut of 1,000,000 of the picture's pixels.
# Usage: bench/remap_vs_imagemagick.sh BENCH_BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
set -eu
build="${1:?usage : remap_vs_imagemagick.sh DOSSIER_DE_BUILD_BENCH}"
bench="$build/bench/bench_quantize"
[ -x "$bench" ] || { echo "introuvable : $bench" >&2; exit 1; }
command -v convert-im6.q16 >/dev/null || { echo "introuvable : convert-im6.q16" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

convert-im6.q16 -seed 7 -size 1280x1024 plasma: -depth 8 "$tmp/in.ppm"
convert-im6.q16 "$tmp/in.ppm" "$tmp/in.png"
# The shared palette: 256 colours of the picture, one pixel each.
convert-im6.q16 "$tmp/in.ppm" -dither None -colors 256 -unique-colors -depth 8 "$tmp/pal.png"

. "$(dirname "$0")/timing.sh"

PIXORIA_BENCH_PICTURE="$tmp/in.png" PIXORIA_BENCH_PALETTE="$tmp/pal.png" \
  PIXORIA_BENCH_OUT="$tmp/ours.png" "$bench" --benchmark_filter='^BM_(RemapDithered/100|MedianCut)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
  2>/dev/null >"$tmp/ours.csv"
# A column of our figures by its header name (user counters are quoted there).
field() {
  awk -F, -v n="\"$1_median\"" -v col="$2" '
    NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (h == col) c = i } }
    $1 == n { print $c }' "$tmp/ours.csv"
}

im="convert-im6.q16 -limit thread 1"
base="$(best_ms $im "$tmp/in.ppm" "$tmp/im.ppm")"
remap="$(best_ms $im "$tmp/in.ppm" -dither FloydSteinberg -remap "$tmp/pal.png" "$tmp/im.ppm")"
ours_ms="$(field BM_RemapDithered/100 cpu_time)"
mae() { compare-im6.q16 -metric MAE "$1" "$tmp/in.ppm" null: 2>&1 | sed 's/.*(\(.*\))/\1/'; }
colours() { identify-im6.q16 -format %k "$1"; }

echo "remap_dithered 1280x1024 onto 256 colours, processor time (ImageMagick: best of 5, less read-and-write)"
awk -v o="$ours_ms" -v f="$remap" -v b="$base" 'BEGIN {
  im = f - b; if (im < 0) im = 0; px = 1280 * 1024
  printf "%-14s %10s %14s\n", "", "ms", "pixels/s"
  printf "%-14s %10.1f %14.3g\n", "ours", o, (o > 0 ? px / (o / 1000) : 0)
  printf "%-14s %10.1f %14.3g   (read and write alone: %.1f ms)\n", "imagemagick", im, (im > 0 ? px / (im / 1000) : 0), b
  printf "ratio (imagemagick / ours): %.2fx\n", (o > 0 ? im / o : 0)
}'
echo "mean colour error against the source"
echo "  ours:        MAE $(mae "$tmp/ours.png"), mean RGB distance $(field BM_RemapDithered/100 mean_error), $(colours "$tmp/ours.png") colours"
echo "  imagemagick: MAE $(mae "$tmp/im.ppm"), $(colours "$tmp/im.ppm") colours"
mc_ms="$(field BM_MedianCut cpu_time)"
awk -v o="$mc_ms" -v e="$(field BM_MedianCut mean_error)" 'BEGIN {
  printf "median_cut of 1000000 pixels into 256: %.1f ms, %.3g pixels/s, mean RGB distance of the plain map %.2f\n", o, (o > 0 ? 1e6 / (o / 1000) : 0), e
}'

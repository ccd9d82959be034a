#!/bin/sh
# Flood fill of a 4096x4096 open field and maze: ours (bench_flood, flood_spans alone) against
# ImageMagick's floodfill on one thread, less its read-and-write-only time.
# Usage: bench/flood_vs_imagemagick.sh BENCH_BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
set -eu
build="${1:?usage : flood_vs_imagemagick.sh DOSSIER_DE_BUILD_BENCH}"
bench="$build/bench/bench_flood"
picture="$build/bench/flood_picture"
for p in "$bench" "$picture"; do
  [ -x "$p" ] || { echo "introuvable : $p" >&2; exit 1; }
done
command -v convert-im6.q16 >/dev/null || { echo "introuvable : convert-im6.q16" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$picture" field "$tmp/field.ppm"
"$picture" maze "$tmp/maze.ppm"

. "$(dirname "$0")/timing.sh"

# Our figures: the median processor time of five repetitions, in milliseconds.
"$bench" --benchmark_filter='^BM_Flood(Field|Maze)$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$tmp/ours.csv"
ours() {
  awk -F, -v n="\"BM_Flood$1_median\"" '$1 == n { print $4 }' "$tmp/ours.csv"
}

echo "processor time in ms (ImageMagick: floodfill run less read-and-write run, best of 5)"
printf '%-6s %12s %16s %16s %10s\n' page ours_ms imagemagick_ms im_read_write_ms ratio
for case in field:0,0:Field maze:1,1:Maze; do
  name="${case%%:*}"
  rest="${case#*:}"
  seed="${rest%%:*}"
  key="${rest#*:}"
  in="$tmp/$name.ppm"
  out="$tmp/$name-out.ppm"
  base="$(best_ms convert-im6.q16 -limit thread 1 "$in" "$out")"
  fill="$(best_ms convert-im6.q16 -limit thread 1 "$in" -fill red -draw "color $seed floodfill" "$out")"
  mine="$(ours "$key")"
  awk -v p="$name" -v o="$mine" -v f="$fill" -v b="$base" 'BEGIN {
    im = f - b; if (im < 0) im = 0
    printf "%-6s %12.1f %16.1f %16.1f %9.1fx\n", p, o, im, b, (o > 0 ? im / o : 0)
  }'
done

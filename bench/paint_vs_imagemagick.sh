#!/bin/sh
# Anti-aliased polygon and blur: ours (bench_paint) against ImageMagick on one thread, less its
# read-and-write-only time. The polygon is the 200-vertex outline of bench_paint over a
# 4096x4096 page; the blur is radius 20 (box radius 10, deviation about 10.5) on 1024x1024.
# Usage: bench/paint_vs_imagemagick.sh BENCH_BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
set -eu
build="${1:?usage : paint_vs_imagemagick.sh DOSSIER_DE_BUILD_BENCH}"
bench="$build/bench/bench_paint"
[ -x "$bench" ] || { echo "introuvable : $bench" >&2; exit 1; }
command -v convert-im6.q16 >/dev/null || { echo "introuvable : convert-im6.q16" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# The outline of bench_paint's wavy_polygon().
points="$(awk 'BEGIN {
  pi = atan2(0, -1)
  for (k = 0; k < 200; k++) {
    a = 2 * pi * k / 200
    r = 1900 + 140 * sin(7 * a) + 60 * cos(23 * a)
    printf "%.3f,%.3f ", 2048 + r * cos(a), 2048 + r * sin(a)
  }
}')"
convert-im6.q16 -size 4096x4096 xc:'rgb(20,30,40)' "$tmp/page.ppm"
convert-im6.q16 -size 1024x1024 gradient:'rgb(230,180,40)-rgb(30,90,90)' "$tmp/zone.ppm"

. "$(dirname "$0")/timing.sh"

# Our figures: the median processor time of five repetitions, in milliseconds.
"$bench" --benchmark_filter='^BM_(PaintPolygon/0|Blur/20)$' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$tmp/ours.csv"
ours() {
  awk -F, -v n="\"$1_median\"" '$1 == n { print $4 }' "$tmp/ours.csv"
}

im="convert-im6.q16 -limit thread 1"
echo "processor time in ms (ImageMagick: operation run less read-and-write run, best of 5)"
printf '%-22s %10s %16s %16s %10s\n' case ours_ms imagemagick_ms im_read_write_ms ratio
report() {
  awk -v p="$1" -v o="$2" -v f="$3" -v b="$4" 'BEGIN {
    im = f - b; if (im < 0) im = 0
    printf "%-22s %10.1f %16.1f %16.1f %9.1fx\n", p, o, im, b, (o > 0 ? im / o : 0)
  }'
}
base="$(best_ms $im "$tmp/page.ppm" "$tmp/out.ppm")"
poly="$(best_ms $im "$tmp/page.ppm" -fill 'rgb(200,60,90)' -draw "polygon $points" "$tmp/out.ppm")"
report "polygon 4096x4096" "$(ours BM_PaintPolygon/0)" "$poly" "$base"
base="$(best_ms $im "$tmp/zone.ppm" "$tmp/out.ppm")"
blur="$(best_ms $im "$tmp/zone.ppm" -blur 0x10.5 "$tmp/out.ppm")"
report "blur 20 on 1024x1024" "$(ours BM_Blur/20)" "$blur" "$base"

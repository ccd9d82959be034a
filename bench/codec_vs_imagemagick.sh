#!/bin/sh
# PNG encoding of a 4096x4096 page and Lanczos3 reduction of a 4096x4096 photograph to 1024x1024:
# ours (bench_codec) against ImageMagick on one thread with the same zlib level and filter, less
# ImageMagick's time to read the picture alone.
# Our PNG writer cuts a large picture into bands compressed on every core the process may use, so
# its figures come twice: on those cores (wall clock, and processor time of all threads), and
# pinned to one of them. ImageMagick's PNG writer runs on one thread either way.
# Usage: bench/codec_vs_imagemagick.sh BENCH_BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
set -eu
build="${1:?usage : codec_vs_imagemagick.sh DOSSIER_DE_BUILD_BENCH}"
bench="$build/bench/bench_codec"
[ -x "$bench" ] || { echo "introuvable : $bench" >&2; exit 1; }
command -v convert-im6.q16 >/dev/null || { echo "introuvable : convert-im6.q16" >&2; exit 1; }
export MAGICK_THREAD_LIMIT=1

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$bench" --write page "$tmp/page.pam"
"$bench" --write photo "$tmp/photo.pam"

. "$(dirname "$0")/timing.sh"

cores=$(nproc)
first_core=$(taskset -pc $$ | sed 's/.*: *//; s/[-,].*//')
png='BM_PngFastPage4096/0/process_time/real_time'
run_ours() {
  "$@" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null
}
run_ours "$bench" --benchmark_filter='^BM_(PngFastPage4096/0|Lanczos3/4096/1024)' >"$tmp/ours.csv"
run_ours taskset -c "$first_core" "$bench" --benchmark_filter='^BM_PngFastPage4096/0' \
  >"$tmp/one.csv"
# Column $3 is the wall clock, $4 the processor time; the kB counter's column is found by name.
field() {
  awk -F, -v n="\"$2_median\"" -v col="$3" '
    NR == 1 || /^name,/ { for (i = 1; i <= NF; i++) if ($i == col || $i == "\"" col "\"") c = i }
    $1 == n { v = (col ~ /^[0-9]+$/) ? $col : $c; printf "%.1f", v }' "$1"
}
png_wall=$(field "$tmp/ours.csv" "$png" 3)
png_cpu=$(field "$tmp/ours.csv" "$png" 4)
png_kb=$(field "$tmp/ours.csv" "$png" kB)
one_wall=$(field "$tmp/one.csv" "$png" 3)
one_cpu=$(field "$tmp/one.csv" "$png" 4)
lanczos_ours=$(field "$tmp/ours.csv" BM_Lanczos3/4096/1024 4)

base_page=$(best_ms convert-im6.q16 "$tmp/page.pam" null:)
png_im=$(best_ms convert-im6.q16 "$tmp/page.pam" -quality 12 "PNG32:$tmp/page.png")
base_page_wall=$(best_wall_ms convert-im6.q16 "$tmp/page.pam" null:)
png_im_wall=$(best_wall_ms convert-im6.q16 "$tmp/page.pam" -quality 12 "PNG32:$tmp/page.png")
im_kb=$(awk -v b="$(wc -c <"$tmp/page.png")" 'BEGIN { printf "%.1f", b / 1000 }')
base_photo=$(best_ms convert-im6.q16 "$tmp/photo.pam" null:)
lanczos_im=$(best_ms convert-im6.q16 "$tmp/photo.pam" -filter Lanczos -resize '1024x1024!' \
  "PAM:$tmp/small.pam")

report() {
  awk -v name="$1" -v ours="$2" -v im="$3" -v base="$4" 'BEGIN {
    net = im - base; if (net < 0.1) net = 0.1
    printf "%-52s ours %8.1f ms   ImageMagick %8.1f ms   ratio %.2f\n", name, ours, net, net / ours
  }'
}
report "PNG 4096x4096 page (zlib 1, Up), $cores cores, wall" "$png_wall" "$png_im_wall" \
  "$base_page_wall"
report "PNG 4096x4096 page (zlib 1, Up), $cores cores, cpu" "$png_cpu" "$png_im" "$base_page"
report "PNG 4096x4096 page (zlib 1, Up), 1 core, wall" "$one_wall" "$png_im_wall" \
  "$base_page_wall"
report "PNG 4096x4096 page (zlib 1, Up), 1 core, cpu" "$one_cpu" "$png_im" "$base_page"
printf "%-52s ours %8.1f kB   ImageMagick %8.1f kB\n" "PNG 4096x4096 page, file size" \
  "$png_kb" "$im_kb"
report "Lanczos3 4096x4096 -> 1024x1024, cpu" "$lanczos_ours" "$lanczos_im" "$base_photo"

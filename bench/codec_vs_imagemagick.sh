#!/bin/sh
# PNG encoding of a 4096x4096 page and Lanczos3 reduction of a 4096x4096 photograph to 1024x1024:
# ours (bench_codec) against ImageMagick on one thread with the same zlib level and filter, less
# ImageMagick's time to read the picture alone.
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

"$bench" --benchmark_filter='^BM_(PngFastPage4096/0|Lanczos3/4096/1024)$' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
  2>/dev/null >"$tmp/ours.csv"
ours() { awk -F, -v n="\"$1_median\"" '$1 == n { printf "%.1f", $4 }' "$tmp/ours.csv"; }
png_ours=$(ours BM_PngFastPage4096/0)
lanczos_ours=$(ours BM_Lanczos3/4096/1024)

base_page=$(best_ms convert-im6.q16 "$tmp/page.pam" null:)
png_im=$(best_ms convert-im6.q16 "$tmp/page.pam" -quality 12 "PNG32:$tmp/page.png")
base_photo=$(best_ms convert-im6.q16 "$tmp/photo.pam" null:)
lanczos_im=$(best_ms convert-im6.q16 "$tmp/photo.pam" -filter Lanczos -resize '1024x1024!' \
  "PAM:$tmp/small.pam")

report() {
  awk -v name="$1" -v ours="$2" -v im="$3" -v base="$4" 'BEGIN {
    net = im - base; if (net < 0.1) net = 0.1
    printf "%-34s ours %8.1f ms   ImageMagick %8.1f ms   ratio %.2f\n", name, ours, net, net / ours
  }'
}
report "PNG 4096x4096 page (zlib 1, Up)" "$png_ours" "$png_im" "$base_page"
report "Lanczos3 4096x4096 -> 1024x1024" "$lanczos_ours" "$lanczos_im" "$base_photo"

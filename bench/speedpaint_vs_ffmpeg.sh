#!/bin/sh
# Speedpaint frames from a 3840x2160 page: ours (bench_painting, BM_SpeedpaintFrame: copy, scale
# to 1280x720, PNG, file) against ffmpeg on one thread doing the same from raw RGBA frames of the
# same page, in frames per second of wall time; then the painterly passes against the naive
# error pass, with each pass's budget t x (3 samples + 200 strokes).
# Usage: bench/speedpaint_vs_ffmpeg.sh BENCH_BUILD_DIR [FRAMES]   (Release, PIXORIA_BENCH=ON)
set -eu
build="${1:?usage : speedpaint_vs_ffmpeg.sh DOSSIER_DE_BUILD_BENCH [IMAGES]}"
frames="${2:-8}"
bench="$build/bench/bench_painting"
[ -x "$bench" ] || { echo "introuvable : $bench" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "introuvable : ffmpeg" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$bench" --page-rgba "$tmp/page.rgba" "$frames"
mkdir "$tmp/o"

. "$(dirname "$0")/timing.sh"
peer() {
  ffmpeg -v error -filter_threads 1 -f rawvideo -pix_fmt rgba -s 3840x2160 -i "$tmp/page.rgba" \
    -vf scale=1280:720:flags=bilinear -threads 1 -c:v png -pix_fmt rgb24 -f image2 \
    "$tmp/o/f%05d.png"
}
start="$(date +%s.%N)"
peer
end="$(date +%s.%N)"
written="$(ls "$tmp/o" | wc -l)"
rm -rf "$tmp/o" && mkdir "$tmp/o"
cpu="$(cpu_ms peer)"
awk -v a="$start" -v b="$end" -v n="$written" -v c="$cpu" 'BEGIN {
  printf "ffmpeg : %d images en %.2f s (%.2f images/s), processeur %.0f ms (%.2f images/s)\n",
    n, b - a, n / (b - a), c, n / (c / 1000) }'
rm -rf "$tmp/o" "$tmp/page.rgba"

"$bench" --benchmark_filter='BM_SpeedpaintFrame' --benchmark_min_time=3
# One CSV per benchmark: the CSV writer wants the same counters on every row.
for b in BM_FullPictureErrorPass BM_PainterlyPass; do
  "$bench" --benchmark_filter="^$b" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$tmp/$b.csv"
done
# t from the baseline's median (processor time), then each pass's median processor time against
# its budget.
awk -F, '
  FNR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); col[h] = i } next }
  {
    name = $1; gsub(/"/, "", name)
    if (name ~ /^BM_FullPictureErrorPass_median$/) t = $col["t"]
    if (name ~ /^BM_PainterlyPass\/[0-9]+_median$/) {
      n++; r[n] = $col["radius"]; s[n] = $col["samples"]; k[n] = $col["strokes"]
      ms[n] = $col["cpu_time"]; b[n] = $col["budget_px"]
    }
  }
  END {
    printf "erreur naïve : %.2f ns par pixel\n", t * 1e9
    for (i = 1; i <= n; i++) {
      budget = t * b[i] * 1000
      printf "rayon %.2f : %d échantillons, %d touches, %.1f ms, budget %.1f ms, %s\n",
        r[i], s[i], k[i], ms[i], budget, (ms[i] <= budget ? "dans le budget" : "HORS budget")
    }
  }' "$tmp/BM_FullPictureErrorPass.csv" "$tmp/BM_PainterlyPass.csv"

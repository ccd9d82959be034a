#!/bin/sh
# Times our ILBM writer and reader against netpbm's ppmtoilbm and ilbmtoppm on the same pictures:
# a 24-plane 4096 x 4096 page and an 8-plane 1280 x 512 page. Throughput is RGB picture data
# (3 bytes a pixel) per second; netpbm figures are the best of three runs, ours the median of three. Both sides read their input
# from a file and write their output to a file.
# Usage: bench/iff_vs_netpbm.sh BUILD_DIR (a Release build with -DPIXORIA_BENCH=ON)
set -e
build=${1:?usage: iff_vs_netpbm.sh BUILD_DIR}
bench="$build/bench/bench_iff"
[ -x "$bench" ] || { echo "iff_vs_netpbm : $bench absent" >&2; exit 1; }
for t in ppmtoilbm ilbmtoppm convert-im6.q16; do
  command -v "$t" >/dev/null || { echo "iff_vs_netpbm : $t absent" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# Best wall time of three runs of a command, in seconds.
best_of_3() {
  best=""
  for _ in 1 2 3; do
    t0=$(date +%s.%N)
    sh -c "$1" 2>/dev/null
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
  done
  echo "$best"
}

# The median real time, in seconds, of the CSV rows of one benchmark (times in milliseconds).
median_ms() {
  awk -F, -v name="$1" '{ n = $1; gsub(/"/, "", n) } n == name { print $3 / 1e3 }' "$2" |
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

compare() {  # name width height ppmtoilbm-options
  name=$1 w=$2 h=$3 opts=$4
  ppm="$work/$name.ppm" ilbm="$work/$name.iff"
  mb=$(echo "$w $h" | awk '{ printf "%.3f", $1 * $2 * 3 / 1e6 }')
  np_write=$(best_of_3 "ppmtoilbm $opts '$ppm' > '$work/np.iff'")
  ppmtoilbm $opts "$ppm" > "$ilbm" 2>/dev/null
  np_read=$(best_of_3 "ilbmtoppm '$ilbm' > '$work/np.ppm'")
  echo "$name ($w x $h, $mb MB RGB):"
  # Our side on netpbm's file: mapped from disk and decoded; encoded and written to disk. Run as
  # three fresh processes of one run each (every page of the picture newly faulted in, as for
  # netpbm: a pool that keeps freed tiles would hide that within one process), and as one process
  # of three repetitions with a heap that keeps freed memory, as a program that has loaded pictures
  # before does. Each figure is the median of its three runs.
  for heap in fresh warm; do
    if [ "$heap" = warm ]; then
      env MALLOC_MMAP_THRESHOLD_=67108864 MALLOC_TRIM_THRESHOLD_=4000000000 "$bench" \
        --ilbm="$ilbm" --benchmark_filter='BM_File' --benchmark_format=csv \
        --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
        awk -F, -v OFS=, '$1 ~ /_median"?$/ { sub(/_median/, "", $1); print }' >"$work/ours.csv"
    else
      : >"$work/ours.csv"
      for _ in 1 2 3; do
        "$bench" --ilbm="$ilbm" --benchmark_filter='BM_File' --benchmark_format=csv \
          --benchmark_min_time=0.000001 2>/dev/null | grep '^"\?BM_File' >>"$work/ours.csv"
      done
    fi
    ours_read=$(median_ms BM_FileReadIlbm "$work/ours.csv")
    ours_write=$(median_ms BM_FileWriteIlbm "$work/ours.csv")
    echo "$mb $np_write $ours_write $heap" | awk '{ printf "  write (%s heap): netpbm %7.1f MB/s   ours %7.1f MB/s   ratio %5.1fx\n", $4, $1 / $2, $1 / $3, $2 / $3 }'
    echo "$mb $np_read $ours_read $heap" | awk '{ printf "  read  (%s heap): netpbm %7.1f MB/s   ours %7.1f MB/s   ratio %5.1fx\n", $4, $1 / $2, $1 / $3, $2 / $3 }'
  done
}

convert-im6.q16 -seed 1 -size 4096x4096 plasma:fractal -depth 8 "$work/deep.ppm"
convert-im6.q16 -seed 2 -size 1280x512 plasma:fractal -depth 8 +dither -colors 256 "$work/indexed.ppm"
echo "ILBM against netpbm"
compare deep 4096 4096 "-24force"
compare indexed 1280 512 "-maxplanes 8"

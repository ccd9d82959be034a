#!/bin/sh
# Times reading 100,000 operations (about 10 MB of JSON) into Op values against `jq -c .`, which
# only parses and prints the same text. Throughput is JSON text per second; jq's figure is the
# best of three runs, ours the median of three.
# Usage: bench/ops_vs_jq.sh BUILD_DIR (a Release build with -DPIXORIA_BENCH=ON)
set -e
build=${1:?usage: ops_vs_jq.sh BUILD_DIR}
bench="$build/bench/bench_ops_read"
[ -x "$bench" ] || { echo "ops_vs_jq : $bench absent" >&2; exit 1; }
command -v jq >/dev/null || { echo "ops_vs_jq : jq absent" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

ops="$work/ops.json"
"$bench" --ops-file="$ops"
mb=$(wc -c < "$ops" | awk '{ printf "%.3f", $1 / 1e6 }')

best=""
for _ in 1 2 3; do
  t0=$(date +%s.%N)
  jq -c . "$ops" > "$work/jq.json"
  t1=$(date +%s.%N)
  best=$(echo "$t0 $t1 $best" | awk '{ d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3 }')
done

"$bench" --benchmark_filter='BM_(Parse|ParseAndReadOps)$' --benchmark_format=csv \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null > "$work/ours.csv"
# CSV: name,iterations,real_time,cpu_time,time_unit,... with times in milliseconds here.
parse=$(awk -F, '$1 ~ /"BM_Parse_median"/ { print $3 / 1e3; exit }' "$work/ours.csv")
read=$(awk -F, '$1 ~ /"BM_ParseAndReadOps_median"/ { print $3 / 1e3; exit }' "$work/ours.csv")

echo "Operation lists against jq ($mb MB of JSON, 100000 operations):"
echo "$mb $best" | awk '{ printf "  jq -c .              %7.1f MB/s  (%.3f s)\n", $1 / $2, $2 }'
echo "$mb $parse" | awk '{ printf "  ours, parse only     %7.1f MB/s  (%.3f s)\n", $1 / $2, $2 }'
echo "$mb $read $best" | awk '{ printf "  ours, parse + read   %7.1f MB/s  (%.3f s)   %.1fx jq\n", $1 / $2, $2, $3 / $2 }'

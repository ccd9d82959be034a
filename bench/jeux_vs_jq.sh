#!/bin/sh
# Times reading and writing a fighting-game project of 8 fighters x 25 poses and 2,000 steps
# (about 1 MB of JSON) against `jq .`, which parses the same file and prints it back indented;
# then the per-frame questions of both engines (`etapes`, `est_a_jour`) with 200 pictures on disk.
# Processor time, steadier than the wall clock on a busy machine: jq's best of five runs, ours the
# median of three repetitions; the wall clock of ours is shown beside it.
# Usage: bench/jeux_vs_jq.sh BUILD_DIR (a Release build with -DPIXORIA_BENCH=ON)
set -e
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"
build=${1:?usage: jeux_vs_jq.sh BUILD_DIR}
bench="$build/bench/bench_jeux"
[ -x "$bench" ] || { echo "jeux_vs_jq : $bench absent" >&2; exit 1; }
command -v jq >/dev/null || { echo "jeux_vs_jq : jq absent" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

project="$work/gobelin-squelette.json"
"$bench" --project-file="$project"
jq -e . "$project" > /dev/null
mb=$(wc -c < "$project" | awk '{ printf "%.3f", $1 / 1e6 }')
jq_ms=$(best_ms jq . "$project")

"$bench" --benchmark_format=csv --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true 2>/dev/null > "$work/ours.csv"
# CSV: name,iterations,real_time,cpu_time,time_unit,... : the medians in milliseconds.
ms() {
  awk -F, -v n="\"$1_median\"" '$1 == n {
    f = ($5 == "us") ? 1e-3 : 1; printf "%.4f %.4f", $4 * f, $3 * f; exit }' "$work/ours.csv"
}

echo "Fighting-game project against jq ($mb MB of JSON, 8 x 25 poses, 2000 steps), processor time:"
echo "$jq_ms" | awk '{ printf "  %-28s %9.1f ms\n", "jq .", $1 }'
for b in ReadFightingProject WriteFightingProject ReadAndWriteFightingProject; do
  echo "$(ms BM_$b) $jq_ms $b" | awk '{ printf "  %-28s %9.1f ms   %.1fx faster than jq  (wall %.1f ms)\n", $4, $1, $3 / $1, $2 }'
done
echo "Per-frame questions with 200 pictures (target under 1 ms):"
for b in "BM_Etapes<combat::Combat>" "BM_Etapes<shmup::Shmup>" "BM_EstAJour<combat::Combat>" \
         "BM_EstAJour<shmup::Shmup>"; do
  echo "$(ms "$b") $b" | awk '{ printf "  %-28s %9.4f ms  (wall %.4f ms)\n", $3, $1, $2 }'
done

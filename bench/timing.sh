# Timing helpers shared by the comparison scripts of bench/ (sourced, not run).

# Processor time (user + system) of the command, in milliseconds: steadier than the wall clock
# on a busy machine. The shell's `times` gives its children's times on its second line.
cpu_ms() {
  ( "$@" >/dev/null 2>&1; times ) | awk 'NR == 2 {
    t = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); t += p[1] * 60 + p[2] }
    printf "%.1f", t * 1000
  }'
}

# Best of five runs of the command, as measured by the first argument (cpu_ms or wall_ms).
best_of_five() {
  measure=$1
  shift
  best=""
  for _ in 1 2 3 4 5; do
    d="$("$measure" "$@")"
    best="$(awk -v d="$d" -v m="$best" 'BEGIN { if (m == "" || d < m) m = d; printf "%.1f", m }')"
  done
  echo "$best"
}

# Best of five runs of the command, in milliseconds of processor time.
best_ms() { best_of_five cpu_ms "$@"; }

# Wall-clock time of the command, in milliseconds.
wall_ms() {
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) / 1e6 }'
}

# Best of five runs of the command, in milliseconds of wall-clock time.
best_wall_ms() { best_of_five wall_ms "$@"; }

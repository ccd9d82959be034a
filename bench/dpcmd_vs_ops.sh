#!/bin/sh
# The same drawing of 100,000 lines as a command script and as an operation list read from JSON,
# in one run of bench_dpcmd: lines per millisecond of each and how much faster the script is.
#   bench/dpcmd_vs_ops.sh BUILD_DIR   (a Release build with PIXORIA_BENCH=ON)
bench="${1:-build-bench}/bench/bench_dpcmd"
"$bench" --benchmark_filter='100k' --benchmark_counters_tabular=true 2>/dev/null | awk '
  /^BM_Script100k/ { script = $2; print "script     : " $2 " ms, " $(NF) " commandes par ms" }
  /^BM_Ops100k/ { ops = $2; print "opérations : " $2 " ms, " $(NF) " opérations par ms" }
  END { if (script > 0) printf "le script est %.1f fois plus rapide que la liste JSON\n", ops / script }'

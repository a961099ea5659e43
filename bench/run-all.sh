#!/usr/bin/env bash
# Runs every benchmark and prints one table of their ratios against targets.
#
# usage: bench/run-all.sh [build folder]    (default: build, configured with
#        RMC_BUILD_BENCH=ON and built)
# Absolute times swing with the machine's load; the ratios compare runs that
# saw the same load. Where the code lands in memory also moves a ratio by a
# few per cent from one process to the next, so every benchmark program runs
# in BENCH_RUNS fresh processes (default 3, in rounds over all programs) and
# the table reads the median of their ratios, with their spread. Exit status 1
# when a ratio misses its target. Network traffic goes to 127.0.0.1 only (the
# simulator's TCP port).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

runs=${BENCH_RUNS:-3}
case "$runs" in
  '' | *[!0-9]* | 0) echo "BENCH_RUNS must be a positive number" >&2; exit 2 ;;
esac

# Google Benchmark programs: console output as they run, JSON for the table
# (one file per program and run).
for round in $(seq 1 "$runs"); do
  for name in bench_visa bench_nodechecker bench_driver bench_zelbase bench_ivicom bench_vandrel7300 bench_ivic; do
    echo "== $name (run $round of $runs)"
    if [ ! -x "$build/bin/$name" ]; then
      echo "$name is not built in $build"
      continue
    fi
    "$build/bin/$name" --benchmark_out="$out/$name.run$round.json" --benchmark_out_format=json
  done
done

echo "== peers"
status=0
/usr/bin/python3 "$here/peers/peers.py" --build "$build" --json "$out/peers.json" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || echo "peers failed (exit status $status)"

echo
exec /usr/bin/python3 "$here/ratios.py" "$out"

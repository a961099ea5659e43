#!/usr/bin/env bash
# Runs every benchmark and prints one table of their ratios against targets.
#
# usage: bench/run-all.sh [build folder]    (default: build, configured with
#        RMC_BUILD_BENCH=ON and built)
# Absolute times swing with the machine's load; the ratios compare runs that
# saw the same load. Exit status 1 when a ratio misses its target. Network
# traffic goes to 127.0.0.1 only (the simulator's TCP port).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Google Benchmark programs: console output as they run, JSON for the table.
for name in bench_visa bench_nodechecker bench_driver bench_zelbase bench_ivicom bench_vandrel7300 bench_ivic; do
  echo "== $name"
  if [ ! -x "$build/bin/$name" ]; then
    echo "$name is not built in $build"
    continue
  fi
  "$build/bin/$name" --benchmark_out="$out/$name.json" --benchmark_out_format=json
done

echo "== peers"
status=0
/usr/bin/python3 "$here/peers/peers.py" --build "$build" --json "$out/peers.json" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || echo "peers failed (exit status $status)"

echo
exec /usr/bin/python3 "$here/ratios.py" "$out"

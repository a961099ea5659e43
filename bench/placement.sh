#!/usr/bin/env bash
# Reads one alternated ratio with the simulator's code moved by several byte
# counts: how much of a row is where the in-process simulator's code lands
# rather than what the compared paths do. Both sides of a row write to that
# simulator, yet which of them a placement favours changes from one placement
# to the next.
#
# usage: bench/placement.sh [build folder] [program] [benchmark filter]
#        (defaults: build, bench_vandrel7300, BM_DriverVsControlNewValue)
#        SHIFTS="0 16 32 48 64 128 256 2048"  bytes to move the code by
#        BENCH_RUNS=3                          fresh processes per shift
# Rebuilds only the simulator library for each shift and puts the shift back
# to 0 at the end (also when interrupted). Prints the median ratio of each
# shift and the median over all shifts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
program=${2:-bench_vandrel7300}
filter=${3:-BM_DriverVsControlNewValue}
shifts=${SHIFTS:-0 16 32 48 64 128 256 2048}
runs=${BENCH_RUNS:-3}
case "$runs" in
  '' | *[!0-9]* | 0) echo "BENCH_RUNS must be a positive number" >&2; exit 2 ;;
esac
for shift in $shifts; do
  case "$shift" in
    *[!0-9]*) echo "SHIFTS holds byte counts only, not '$shift'" >&2; exit 2 ;;
  esac
done
[ -x "$build/bin/$program" ] || { echo "$program is not built in $build" >&2; exit 2; }

place() {
  cmake -DRMC_SIM_CODE_SHIFT="$1" "$build" > /dev/null
  cmake --build "$build" --target rmcsim > /dev/null
}

out=$(mktemp)
trap 'rm -f "$out"; place 0' EXIT
for shift in $shifts; do
  place "$shift"
  for run in $(seq 1 "$runs"); do
    ratio=$("$build/bin/$program" --benchmark_filter="$filter" 2> /dev/null |
      grep -oE 'ratio=[0-9.]+' | head -1 | cut -d= -f2 || true)
    [ -n "$ratio" ] && echo "$shift $ratio" >> "$out"
  done
done

/usr/bin/python3 - "$out" "$filter" <<'EOF'
import collections, statistics, sys
rows = collections.OrderedDict()
for line in open(sys.argv[1]):
    shift, ratio = line.split()
    rows.setdefault(int(shift), []).append(float(ratio))
if not rows:
    sys.exit("no ratio read: does the filter name an alternated benchmark?")
print("%s, ratio by bytes the simulator's code moved:" % sys.argv[2])
medians = []
for shift, ratios in rows.items():
    medians.append(statistics.median(ratios))
    print("  %6d  %.3f  (%s)" % (shift, medians[-1], " ".join("%.3f" % r for r in ratios)))
print("  median over the placements: %.3f (%.3f-%.3f)" % (statistics.median(medians), min(medians), max(medians)))
EOF

#!/usr/bin/env bash
# The main job on a built tree: starts the simulated controller (rmc7300-sim,
# default board layout, on a pseudo-terminal) and opens the node checker on it,
# ready to scan (or, named as PROGRAM, another utility program: wRmcCal). Uses the build tree's state root, where the COM servers are
# registered and the sample catalogue is installed. DevName is set to the
# simulator's serial resource only when none is stored yet, so a resource
# chosen later in Options is kept.
#
#   Apps/NodeChecker/run-demo.sh [BUILD_DIR [PROGRAM]]   (default: build wRmcNode)
#
# Needs a display (or QT_QPA_PLATFORM, e.g. under xvfb-run). The simulator
# stops when the program is closed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=${1:-$source_dir/build}
program=${2:-wRmcNode}
case "$program" in
  wRmcNode|wRmcCal) ;;
  *) echo "run-demo: unknown program $program (wRmcNode or wRmcCal)" >&2; exit 2 ;;
esac
if [ ! -d "$build" ]; then
  echo "run-demo: no build tree at $build (build first, or pass its folder)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)
bin=$build/bin
for needed in "$program" rmc7300-sim wrmcnode-preset-devname; do
  if [ ! -x "$bin/$needed" ]; then
    echo "run-demo: $bin/$needed is missing; build the targets $program, rmc7300-sim and wrmcnode-preset-devname" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-demo: no display; run it on a desktop, or under xvfb-run" >&2
  exit 1
fi

export RMC7300_ROOT=$build/state
run_dir=$RMC7300_ROOT/run
mkdir -p "$run_dir"
link=$run_dir/rmc7300-sim
sim_out=$run_dir/rmc7300-sim.out
: > "$sim_out"

"$bin/rmc7300-sim" --link "$link" > "$sim_out" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT

# The simulator prints its resource once the pseudo-terminal and the link are up.
for _ in $(seq 100); do
  if grep -q '^ASRL' "$sim_out" && [ -L "$link" ]; then break; fi
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run-demo: the simulated controller did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if ! [ -L "$link" ]; then
  echo "run-demo: the simulated controller did not come up" >&2
  exit 1
fi

resource="ASRL$link::INSTR"
devname=$("$bin/wrmcnode-preset-devname" "$resource")
echo "Simulated controller: $resource"
if [ "$devname" != "$resource" ]; then
  echo "DevName is $devname (stored earlier); choose $resource in Instrument > Options to use the simulator."
fi
if [ "$program" = wRmcNode ]; then
  echo "Press Start Search (Ctrl+E) to scan."
else
  echo "Pick node 2, channel 1 (JOX60-1): its overvoltage protection trips where the OVP search finds it."
fi
"$bin/$program"

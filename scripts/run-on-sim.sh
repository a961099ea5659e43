#!/usr/bin/env bash
# Opens a program of a built tree on the simulated controller: starts
# rmc7300-sim (default board layout, on a pseudo-terminal), lends the
# program the simulator's resource as DevName for this run, and puts the
# user's own DevName back when the program ends (unless the user chose
# another resource in Instrument > Options meanwhile, which is kept). Uses the
# build tree's state root, where the COM servers are registered and the sample
# catalogue is installed. The simulator stops when the program ends.
#
#   scripts/run-on-sim.sh BUILD_DIR PROGRAM [ARGUMENTS...]
#
# PROGRAM is a program in BUILD_DIR/bin. Needs a display (or QT_QPA_PLATFORM,
# e.g. under xvfb-run).
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: run-on-sim.sh BUILD_DIR PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
build=$1
program=$2
shift 2
if [ ! -d "$build" ]; then
  echo "run-on-sim: no build tree at $build (build first, or pass its folder)" >&2
  exit 1
fi
build=$(cd "$build" && pwd)
bin=$build/bin
case "$program" in
  */*|.*) echo "run-on-sim: '$program' is no program name" >&2; exit 2 ;;
esac
for needed in "$program" rmc7300-sim wrmc-devname; do
  if [ ! -x "$bin/$needed" ]; then
    echo "run-on-sim: $bin/$needed is missing; build the targets $program, rmc7300-sim and wrmc-devname" >&2
    exit 1
  fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-on-sim: no display; run it on a desktop, or under xvfb-run" >&2
  exit 1
fi

export RMC7300_ROOT=$build/state
run_dir=$RMC7300_ROOT/run
mkdir -p "$run_dir"
link=$run_dir/rmc7300-sim
sim_out=$run_dir/rmc7300-sim.out
: > "$sim_out"
resource="ASRL$link::INSTR"
devname="$bin/wrmc-devname"

# The user's own DevName, to put back afterwards.
had_devname=0
saved_devname=""
if saved_devname=$("$devname" get); then had_devname=1; fi

sim_pid=""
lent=0
finish() {
  if [ "$lent" = 1 ] && [ "$("$devname" get || true)" = "$resource" ]; then
    if [ "$had_devname" = 1 ]; then "$devname" set "$saved_devname"; else "$devname" unset; fi
  fi
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

"$bin/rmc7300-sim" --link "$link" > "$sim_out" &
sim_pid=$!

# The simulator prints its resource once the pseudo-terminal and the link are up.
for _ in $(seq 100); do
  if grep -q '^ASRL' "$sim_out" && [ -L "$link" ]; then break; fi
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    echo "run-on-sim: the simulated controller did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if ! [ -L "$link" ]; then
  echo "run-on-sim: the simulated controller did not come up" >&2
  exit 1
fi

"$devname" set "$resource"
lent=1
echo "Simulated controller: $resource"
if [ "$had_devname" = 1 ] && [ "$saved_devname" != "$resource" ]; then
  echo "Your DevName ($saved_devname) comes back when $program ends."
fi
case "$program" in
  wRmcNode) echo "Press Start Search (Ctrl+E) to scan." ;;
  wRmcCal) echo "Pick node 2, channel 1 (JOX60-1): its overvoltage protection trips where the OVP search finds it." ;;
  wRmcRecv) echo "Pick node 1 or 2 (type-1 boards) and press Recover: it restores the backup that wRmcCal kept for that node." ;;
  wRmcConf)
    echo "Next connects in configuration mode. To give the spare board node 4: select node 4, press"
    echo "Connect... and push the board's service button from another terminal: kill -USR1 $sim_pid" ;;
esac
status=0
"$bin/$program" "$@" || status=$?
exit "$status"

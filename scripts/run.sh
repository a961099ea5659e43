#!/usr/bin/env bash
# The main job: sets up the machine, builds everything, starts the simulated
# controller with its default board layout and opens the node address checker
# on it, ready to scan (press Start Search). `scripts/run.sh wRmcCal` opens the
# calibration program on it instead. Needs a desktop session; on a
# machine without a display run it as `xvfb-run scripts/run.sh`.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec Apps/NodeChecker/run-demo.sh build "${1:-wRmcNode}"

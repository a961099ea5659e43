#!/usr/bin/env bash
# The main job on a built tree: the node checker on the simulated controller
# (see scripts/run-on-sim.sh).
#
#   Apps/NodeChecker/run-demo.sh [BUILD_DIR]      (default: build)
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
exec "$source_dir/scripts/run-on-sim.sh" "${1:-$source_dir/build}" wRmcNode

#!/usr/bin/env bash
# The main job: sets up the machine, builds everything, starts the simulated
# controller with its default board layout and opens a utility program on it.
# Needs a desktop session; on a machine without a display run it as
# `xvfb-run scripts/run.sh`.
#
#   scripts/run.sh [PROGRAM]
#
# PROGRAM is one of the utility programs built so far (see `programs` below);
# the default is the node address checker wRmcNode, ready to scan (press Start
# Search); wRmcCal opens the calibration program, wRmcRecv the EEPROM recovery
# program, wRmcConf the configuration wizard.
set -euo pipefail
cd "$(dirname "$0")/.."

# The programs the main job can open, the first being the default.
programs=(wRmcNode wRmcCal wRmcRecv wRmcConf)

program=${1:-${programs[0]}}
if [[ ! " ${programs[*]} " == *" $program "* ]]; then
  echo "run.sh: unknown program '$program'; choose one of: ${programs[*]}" >&2
  exit 2
fi

scripts/setup.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec scripts/run-on-sim.sh build "$program"

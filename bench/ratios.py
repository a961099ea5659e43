#!/usr/bin/python3
"""Reads what bench/run-all.sh collected (the benchmarks' JSON output and the
peers' table) and prints one table of ratios against their targets.

usage: ratios.py <folder with bench_*.json and peers.json>
A program may have run several times (bench_x.run1.json, bench_x.run2.json,
...): each row then shows the median of the runs' ratios and their spread,
and the verdict reads the median. Exit status 1 when a measured ratio misses
its target.
"""
import glob
import json
import os
import statistics
import sys

NOT_YET = "not measured yet"


def load_file(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def load(folder, name):
    """Every run of `name` in the folder: name.json, or name.run<k>.json."""
    paths = sorted(glob.glob(os.path.join(folder, glob.escape(name) + ".run*.json")))
    if not paths:
        paths = [os.path.join(folder, name + ".json")]
    return [r for r in (load_file(p) for p in paths) if r is not None]


def measure(runs, read):
    """The median of the runs' values and the lowest and highest of them."""
    values = [v for v in (read(r) for r in runs) if v is not None]
    if not values:
        return None, None, None
    return statistics.median(values), min(values), max(values)


def find(results, prefix):
    for b in results.get("benchmarks", []) if results else []:
        if b["name"] == prefix or b["name"].startswith(prefix + "/"):
            return b
    return None


def time_ratio(a, b):
    """Time of benchmark a over time of benchmark b (same run, same unit)."""
    def get(results):
        x, y = find(results, a), find(results, b)
        if not x or not y or x["time_unit"] != y["time_unit"] or not y["real_time"]:
            return None
        return x["real_time"] / y["real_time"]
    return get


def counter(name, key="ratio"):
    def get(results):
        b = find(results, name)
        return b.get(key) if b else None
    return get


def peer(endpoint, what, key):
    def get(results):
        for row in results.get("rows", []) if results else []:
            if row["endpoint"] == endpoint and row["what"] == what:
                return row.get(key)
        return None
    return get


LE, GE = "<=", ">="
# Bytes of a full node scan of the simulator's default layout, requests and
# replies: a scan that needs more exchanges than this has slowed down on every
# real line.
NODE_SCAN_BYTES = 759

# (source, what the ratio compares, how to read it, sense, target); a target
# of None is shown for information.
TARGETS = [
    ("bench_visa", "VISA / bare link, in process, alternated", counter("BM_InProcess_VisaVsBareLink"), LE, 1.20),
    ("bench_visa", "VISA / bare descriptor, pty, alternated", counter("BM_Pty_VisaVsBare"), LE, 1.15),
    ("bench_visa", "VISA / bare descriptor, TCP, alternated", counter("BM_Tcp_VisaVsBare"), LE, 1.15),
    ("bench_visa", "VISA / bare descriptor, pty, writes only", counter("BM_Pty_WriteVisaVsBare"), LE, 1.10),
    ("bench_visa", "VISA / bare descriptor, TCP, writes only", counter("BM_Tcp_WriteVisaVsBare"), LE, 1.10),
    # The default layout's scan: its bytes are exact (an added exchange shows
    # here whatever the load); its time above the wire per exchange is read
    # against the wire time of an exchange.
    ("bench_nodechecker", "node scan bytes on the wire, default layout", counter("BM_FullScan", "bytes"), LE,
     NODE_SCAN_BYTES),
    ("bench_nodechecker", "node scan exchanges, default layout", counter("BM_FullScan", "exchanges"), LE, None),
    ("bench_nodechecker", "scan time above the wire / wire time, per exchange", counter("BM_FullScan"), LE, 0.05),
    ("bench_driver", "control ClearRegs / bare command, alternated", counter("BM_ClearRegsVsBareCommand"), LE, 1.25),
    ("bench_driver", "control Err / bare query, alternated", counter("BM_ErrVsBareQuery"), LE, 1.25),
    ("bench_zelbase", "catalogue load / read and parse, alternated", counter("BM_LoadVsParse"), LE, 3.0),
    ("bench_zelbase", "cold first load / cold first parse, fresh process", counter("BM_ColdFirstLoadVsParse"), LE,
     3.0),
    ("bench_ivicom", "IVI-COM cached VoltageLevel get / OPType get", counter("BM_CachedVoltageGetVsOPType"), LE,
     3.0),
    ("bench_ivicom", "IVI-COM equal VoltageLevel put / OPType get", counter("BM_EqualVoltageSetVsOPType"), LE, 3.0),
    ("bench_ivic", "IVI-C / IVI-COM, cached equal voltage set", counter("BM_SetEqual_CVsCom"), LE, 1.15),
    ("bench_ivic", "IVI-C / IVI-COM, cached voltage get", counter("BM_GetCached_CVsCom"), LE, 1.15),
    ("peers", "ours / bare, pty, query sequence", peer("pty", "sequence", "ours/bare"), LE, 1.15),
    ("peers", "ours / bare, TCP, query sequence", peer("tcp", "sequence", "ours/bare"), LE, 1.15),
    ("peers", "ours / bare, pty, process start-up", peer("pty", "start-up", "ours/bare"), LE, None),
    ("peers", "ours / bare, TCP, process start-up", peer("tcp", "start-up", "ours/bare"), LE, None),
    ("peers", "pyvisa-py / ours, pty, query sequence", peer("pty", "sequence", "pyvisa-py/ours"), GE, 1.0),
    ("peers", "pyvisa-py / ours, TCP, query sequence", peer("tcp", "sequence", "pyvisa-py/ours"), GE, 1.0),
    # Start-up mostly measures the interpreter and the process start: information only.
    ("peers", "pyvisa-py / ours, pty, process start-up", peer("pty", "start-up", "pyvisa-py/ours"), GE, None),
    ("peers", "pyvisa-py / ours, TCP, process start-up", peer("tcp", "start-up", "pyvisa-py/ours"), GE, None),
    ("bench_vandrel7300", "IVI equal voltage set: bytes after the first",
     counter("BM_DriverSameValue", "bytes_after_first"), LE, 0.0),
    ("bench_vandrel7300", "IVI voltage set / control Supply set, alternated",
     counter("BM_DriverVsControlNewValue"), LE, 1.30),
    ("bench_vandrel7300", "IVI Initialize+Close, 144 / 2 outputs, alternated",
     counter("BM_InitializeAllOutputsVsTwo"), LE, 3.0),
    # Bytes on the wire of a typical IVI workload (set, read back, enable,
    # measure on four channels, 100 times), caching on against off, from the
    # simulator's byte log.
    ("bench_vandrel7300", "IVI workload bytes, caching on / off", counter("BM_IviWorkloadBytes"), LE, None),
]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    cache = {}
    missed = 0
    fmt = "%-18s %-44s %8s %15s %8s  %s"
    print(fmt % ("benchmark", "ratio", "measured", "spread", "target", "verdict"))
    for source, what, read, sense, target in TARGETS:
        if source not in cache:
            cache[source] = load(folder, source)
        value, lowest, highest = measure(cache[source], read) if read else (None, None, None)
        runs = len(cache[source])
        spread = "%.3f-%.3f" % (lowest, highest) if value is not None and runs > 1 else "-"
        shown_target = "-" if target is None else "%s %.2f" % (sense, target)
        if read is None:
            verdict = NOT_YET + " (needs the IVI drivers)"
        elif value is None:
            verdict = "not run"
        elif target is None:
            verdict = "for information"
        elif (value <= target) if sense == LE else (value >= target):
            verdict = "ok"
        else:
            verdict = "MISSED"
            missed += 1
        print(fmt % (source, what, "-" if value is None else "%.3f" % value, spread, shown_target, verdict))
    load_avg = ", ".join("%.1f" % x for x in os.getloadavg())
    print("load average now: %s" % load_avg)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

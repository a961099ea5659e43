#!/usr/bin/python3
"""Our VISA library against the Linux peer (pyvisa with its pure-Python
backend, Debian's python3-pyvisa-py and python3-serial) and against the bare
descriptor below both, on one rmc7300-sim over its pseudo-terminal and its TCP
port of 127.0.0.1.

Each round runs, for each endpoint and in turn first:
  sequence  2000 queries alternating "*IDN?" and "ERR?", then 1000 pairs
            "VSET n" / "VSET?" on node 1 channel 1, every reply checked;
            timed from the first query to the last reply (open and close not
            counted). Ours and bare run in bench_peer_driver, pyvisa-py here.
  start-up  a whole process that opens the resource, sends one "*IDN?" and
            closes: bench_peer_driver for ours and bare, /usr/bin/python3
            importing pyvisa for the peer.
The rounds are interleaved (each round runs every peer once, in an order that
turns from round to round), at least 30 of them. The table gives the median
time of the rounds and the median of the rounds' ratios (each round's runs
follow one another, so a ratio compares runs that saw the same load), with the
ratios' spread: their first and third quartiles. The start-up rows mostly
measure the interpreter and the process start, so they are information, not a
comparison of the libraries.

usage: peers.py [--build DIR] [--rounds N (at least 30)] [--json FILE]
Exit status 77 (after saying why) when pyvisa-py is not installed.
"""
import argparse
import json
import os
import signal
import socket
import statistics
import subprocess
import sys
import time

SKIP = 77
MIN_ROUNDS = 30
IDN = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05"
PEERS = ("bare", "ours", "pyvisa-py")
WHATS = ("sequence", "start-up")
HERE = os.path.dirname(os.path.abspath(__file__))


def set_point(i):
    """The set-point of the i-th pair, as the controller writes it back."""
    return "%.5f" % ((i % 150) / 10.0)


def expect(what, got, expected):
    if got != expected:
        raise RuntimeError("%s: got %r, expected %r" % (what, got, expected))


def open_peer(rm, name):
    inst = rm.open_resource(name)
    inst.timeout = 5000
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    if name.startswith("TCPIP"):
        set_nodelay(inst)
    return inst


def set_nodelay(inst):
    """VI_ATTR_TCPIP_NODELAY on, the standard's default for sockets (and ours),
    which pyvisa-py leaves off: without it every "VSET n" holds the following
    "VSET?" back until the simulator's delayed acknowledgement, some 40 ms, and
    the run measures that instead of the library. pyvisa-py 0.5 refuses the
    attribute (its setter is not wired up), so then set it on its socket."""
    from pyvisa import constants
    try:
        inst.set_visa_attribute(constants.VI_ATTR_TCPIP_NODELAY, constants.VI_TRUE)
    except Exception:
        sock = inst.visalib.sessions[inst.session].interface
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def pyvisa_sequence(rm, name):
    inst = open_peer(rm, name)
    try:
        inst.write("NODE 1;CH 1")
        start = time.perf_counter()
        for i in range(2000):
            if i % 2 == 0:
                expect("*IDN?", inst.query("*IDN?"), IDN)
            else:
                expect("ERR?", inst.query("ERR?"), "0")
        for i in range(1000):
            inst.write("VSET " + set_point(i))
            expect("VSET?", inst.query("VSET?"), set_point(i))
        return time.perf_counter() - start
    finally:
        inst.close()


def pyvisa_startup(name):
    """What the peer's start-up process runs (--pyvisa-startup)."""
    import pyvisa
    rm = pyvisa.ResourceManager("@py")
    inst = open_peer(rm, name)
    expect("*IDN?", inst.query("*IDN?"), IDN)
    inst.close()
    rm.close()


def timed_process(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, capture_output=True, text=True, timeout=120)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(argv), done.stderr.strip()))
    return elapsed, done.stdout


class Runner:
    def __init__(self, driver, rm):
        self.driver = driver
        self.rm = rm

    def run(self, peer, what, name):
        if peer == "pyvisa-py":
            if what == "sequence":
                return pyvisa_sequence(self.rm, name)
            return timed_process([sys.executable, os.path.abspath(__file__), "--pyvisa-startup", name])[0]
        mode = "visa" if peer == "ours" else "bare"
        if what == "sequence":
            out = timed_process([self.driver, mode, "sequence", name])[1]
            return float(out.split("seconds=")[1])
        return timed_process([self.driver, mode, "startup", name])[0]


def start_sim(sim):
    tool = subprocess.Popen([sim, "--port", "0"], stdout=subprocess.PIPE, text=True)
    names = {"pty": tool.stdout.readline().strip(), "tcp": tool.stdout.readline().strip()}
    if not names["pty"].startswith("ASRL") or not names["tcp"].startswith("TCPIP0::127.0.0.1::"):
        tool.kill()
        raise RuntimeError("rmc7300-sim did not name its resources: %r" % names)
    return tool, names


def measure(runner, endpoints, rounds):
    """endpoints: {endpoint: (resource name, peers)}; gives
    times[endpoint][what][peer] = [seconds per round]"""
    times = {e: {w: {p: [] for p in peers} for w in WHATS} for e, (_, peers) in endpoints.items()}
    for r in range(rounds):
        for endpoint, (name, peers) in endpoints.items():
            for what in WHATS:
                order = peers[r % len(peers):] + peers[:r % len(peers)]
                for peer in order:
                    times[endpoint][what][peer].append(runner.run(peer, what, name))
    return times


def ratio(per_peer, a, b):
    """The median of the rounds' ratios a/b and their (first, third) quartiles."""
    if a not in per_peer or b not in per_peer:
        return None, None
    ratios = [x / y for x, y in zip(per_peer[a], per_peer[b])]
    q1, _, q3 = statistics.quantiles(ratios, n=4)
    return statistics.median(ratios), (q1, q3)


def summarise(times):
    rows = []
    for endpoint, per_what in times.items():
        for what, per_peer in per_what.items():
            row = {"endpoint": endpoint, "what": what}
            for peer, seconds in per_peer.items():
                row[peer] = statistics.median(seconds)

            for a, b in (("ours", "bare"), ("pyvisa-py", "ours")):
                key = a + "/" + b
                row[key], row[key + " spread"] = ratio(per_peer, a, b)
            rows.append(row)
    return rows


def print_table(rows, rounds):
    load = ", ".join("%.1f" % x for x in os.getloadavg())
    print("Our VISA library, the bare descriptor and pyvisa-py on one rmc7300-sim:")
    print("median of %d interleaved rounds, seconds (load average %s)" % (rounds, load))
    print("ratios: median [first quartile - third quartile] of the rounds' ratios")
    head = "%-4s %-9s %9s %9s %9s %23s %23s"
    print(head % ("", "", "bare", "ours", "pyvisa-py", "ours/bare", "pyvisa-py/ours"))

    def cell(value, fmt):
        return "-" if value is None else fmt % value

    def spread(row, key):
        if row[key] is None:
            return "-"
        q1, q3 = row[key + " spread"]
        return "%.3f [%.3f-%.3f]" % (row[key], q1, q3)
    for row in rows:
        print(head % (row["endpoint"], row["what"], cell(row.get("bare"), "%.4f"), cell(row.get("ours"), "%.4f"),
                      cell(row.get("pyvisa-py"), "%.4f"), spread(row, "ours/bare"), spread(row, "pyvisa-py/ours")))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "..", "build"), help="the build folder")
    parser.add_argument("--rounds", type=int, default=MIN_ROUNDS)
    parser.add_argument("--json", help="also write the table to this file")
    parser.add_argument("--pyvisa-startup", metavar="RESOURCE", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.pyvisa_startup:
        pyvisa_startup(args.pyvisa_startup)
        return 0
    if args.rounds < MIN_ROUNDS:
        parser.error("--rounds: at least %d, so that the medians hold still" % MIN_ROUNDS)

    try:
        import pyvisa
        import pyvisa_py  # noqa: F401  (the pure-Python backend, "@py")
    except ImportError:
        print("SKIP peers: pyvisa-py is not installed (Debian packages python3-pyvisa-py and python3-serial);"
              " nothing to compare against")
        return SKIP
    bin_dir = os.path.join(args.build, "bin")
    driver = os.path.join(bin_dir, "bench_peer_driver")
    sim = os.path.join(bin_dir, "rmc7300-sim")
    for path in (driver, sim):
        if not os.access(path, os.X_OK):
            print("peers: %s is not built (build the bench_peer_driver and rmc7300-sim targets)" % path)
            return 1

    tool, names = start_sim(sim)
    try:
        rm = pyvisa.ResourceManager("@py")
        runner = Runner(driver, rm)
        pty_peers = list(PEERS) if has_serial() else ["bare", "ours"]
        times = measure(runner, {"pty": (names["pty"], pty_peers), "tcp": (names["tcp"], list(PEERS))}, args.rounds)
        rm.close()
    finally:
        tool.send_signal(signal.SIGTERM)
        tool.wait(timeout=30)
    rows = summarise(times)
    print_table(rows, args.rounds)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"rounds": args.rounds, "rows": rows}, out, indent=1)
    return 0


def has_serial():
    try:
        import serial  # noqa: F401  (pyvisa-py's serial resources need pyserial)
        return True
    except ImportError:
        print("peers: pyserial is not installed (Debian package python3-serial): pyvisa-py left out on the pty")
        return False


if __name__ == "__main__":
    sys.exit(main())

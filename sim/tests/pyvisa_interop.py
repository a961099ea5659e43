"""An independent VISA implementation (pyvisa with its pure-Python backend)
talks to rmc7300-sim over TCP and over the pseudo-terminal: the simulator
speaks ordinary VISA framing. Exit status 77 when pyvisa is not installed.

usage: pyvisa_interop.py <path of rmc7300-sim>
"""
import signal
import subprocess
import sys

SKIP = 77

try:
    import pyvisa
except ImportError:
    print("SKIP: pyvisa is not installed (Debian package python3-pyvisa-py)")
    sys.exit(SKIP)

IDN = "VANDREL ELECTRONICS CORP.,RMC7330,0012345,1.05"


def check(label, got, expected):
    if got != expected:
        raise AssertionError("%s: got %r, expected %r" % (label, got, expected))
    print("ok  %s" % label)


def exercise(rm, name, serial):
    inst = rm.open_resource(name)
    try:
        inst.timeout = 10000
        inst.read_termination = "\n"
        inst.write_termination = "\n"
        if serial:
            inst.baud_rate = 19200
        check(name + " identification", inst.query("*IDN?"), IDN)
        inst.write("NODE 1;CH 2")
        inst.write("VSET 12.50000")
        check(name + " set-point", inst.query("VSET?"), "12.50000")
        check(name + " board query", inst.query("[BOARD? 9"), "22")
        check(name + " eeprom word", inst.query("[NODE 1;[EEPR? 12,2"), "80E8")
        check(name + " status byte", inst.query("*STB?"), "0")
        check(name + " error reply", inst.query("NODE 4;CH 1;VSET?"), "ERR 8")
        check(name + " error register", inst.query("ERR?"), "8")
    finally:
        inst.close()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    tool = subprocess.Popen([sys.argv[1], "--port", "0"], stdout=subprocess.PIPE, text=True)
    try:
        serial_name = tool.stdout.readline().strip()
        tcp_name = tool.stdout.readline().strip()
        rm = pyvisa.ResourceManager("@py")
        exercise(rm, tcp_name, serial=False)
        try:
            import serial  # noqa: F401  (pyvisa's serial resources need pyserial)
        except ImportError:
            print("skip %s: pyserial is not installed" % serial_name)
        else:
            exercise(rm, serial_name, serial=True)
        rm.close()
    finally:
        tool.send_signal(signal.SIGTERM)
        code = tool.wait(timeout=30)
    check("rmc7300-sim exit status", code, 0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

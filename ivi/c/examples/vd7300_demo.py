#!/usr/bin/python3
"""Drives one channel of an RMC7300 controller through the vd7300 IVI-C
library with Python's ctypes: opens a session, sets a voltage level and a
current limit, switches the output on, measures, shows how a refused value
is reported, and closes the session.

usage: vd7300_demo.py [--library PATH] [--resource NAME] [--channel NAME] [--options TEXT]

Without hardware, run it against the simulated controller:
    RMC7300_SIM=1 vd7300_demo.py --library build/lib/libvd7300.so
(RMC7300_ROOT names the state folder whose registry holds the drivers.)
Exit status 0 when every step gave the expected result.
"""
import argparse
import ctypes
import sys

ViStatus = ctypes.c_int32
ViSession = ctypes.c_uint32
ViBoolean = ctypes.c_uint16
ViInt32 = ctypes.c_int32
ViReal64 = ctypes.c_double
ViAttr = ctypes.c_uint32

VI_TRUE, VI_FALSE = 1, 0
VD7300_ATTR_INSTRUMENT_MODEL = 1050512
VD7300_ATTR_CHANNEL_COUNT = 1050203
VD7300_ATTR_VOLTAGE_LEVEL = 1250001
VD7300_VAL_MEASURE_VOLTAGE = 1
VD7300_VAL_OUTPUT_CONSTANT_VOLTAGE = 0
IVI_ERROR_INVALID_VALUE = ctypes.c_int32(0xBFFA0010).value


class DriverError(Exception):
    pass


class Vd7300:
    """The few functions the demo uses, with their C signatures."""

    SIGNATURES = {
        "vd7300_InitWithOptions": [ctypes.c_char_p, ViBoolean, ViBoolean, ctypes.c_char_p, ctypes.POINTER(ViSession)],
        "vd7300_close": [ViSession],
        "vd7300_GetError": [ViSession, ctypes.POINTER(ViStatus), ViInt32, ctypes.c_char_p],
        "vd7300_error_message": [ViSession, ViStatus, ctypes.c_char_p],
        "vd7300_GetAttributeViString": [ViSession, ctypes.c_char_p, ViAttr, ViInt32, ctypes.c_char_p],
        "vd7300_GetAttributeViInt32": [ViSession, ctypes.c_char_p, ViAttr, ctypes.POINTER(ViInt32)],
        "vd7300_GetAttributeViReal64": [ViSession, ctypes.c_char_p, ViAttr, ctypes.POINTER(ViReal64)],
        "vd7300_GetChannelName": [ViSession, ViInt32, ViInt32, ctypes.c_char_p],
        "vd7300_ConfigureVoltageLevel": [ViSession, ctypes.c_char_p, ViReal64],
        "vd7300_ConfigureCurrentLimit": [ViSession, ctypes.c_char_p, ViInt32, ViReal64],
        "vd7300_ConfigureOutputEnabled": [ViSession, ctypes.c_char_p, ViBoolean],
        "vd7300_Measure": [ViSession, ctypes.c_char_p, ViInt32, ctypes.POINTER(ViReal64)],
        "vd7300_QueryOutputState": [ViSession, ctypes.c_char_p, ViInt32, ctypes.POINTER(ViBoolean)],
    }

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        for name, args in self.SIGNATURES.items():
            function = getattr(self.lib, name)
            function.argtypes = args
            function.restype = ViStatus
        self.vi = ViSession(0)

    def message(self, status):
        text = ctypes.create_string_buffer(256)
        self.lib.vd7300_error_message(self.vi, status, text)
        return text.value.decode()

    def check(self, status):
        """Raises for an error, with the description the driver left."""
        if status >= 0:
            return status
        code = ViStatus(0)
        text = ctypes.create_string_buffer(1024)
        self.lib.vd7300_GetError(self.vi, ctypes.byref(code), len(text), text)
        description = text.value.decode() or self.message(status)
        raise DriverError("status 0x%08X: %s" % (status & 0xFFFFFFFF, description))

    def open(self, resource, options):
        self.check(self.lib.vd7300_InitWithOptions(resource.encode(), VI_TRUE, VI_FALSE, options.encode(),
                                                   ctypes.byref(self.vi)))

    def close(self):
        if self.vi.value:
            status = self.lib.vd7300_close(self.vi)
            self.vi = ViSession(0)
            self.check(status)

    def string_attribute(self, attribute):
        text = ctypes.create_string_buffer(256)
        self.check(self.lib.vd7300_GetAttributeViString(self.vi, b"", attribute, len(text), text))
        return text.value.decode()

    def int_attribute(self, attribute, channel=""):
        value = ViInt32(0)
        self.check(self.lib.vd7300_GetAttributeViInt32(self.vi, channel.encode(), attribute, ctypes.byref(value)))
        return value.value

    def real_attribute(self, attribute, channel):
        value = ViReal64(0)
        self.check(self.lib.vd7300_GetAttributeViReal64(self.vi, channel.encode(), attribute, ctypes.byref(value)))
        return value.value

    def channel_name(self, index):
        # The size query first: the name's length without its NUL.
        length = self.check(self.lib.vd7300_GetChannelName(self.vi, index, 0, None))
        text = ctypes.create_string_buffer(length + 1)
        self.check(self.lib.vd7300_GetChannelName(self.vi, index, len(text), text))
        return text.value.decode()

    def configure(self, channel, volts, amps):
        self.check(self.lib.vd7300_ConfigureVoltageLevel(self.vi, channel.encode(), volts))
        self.check(self.lib.vd7300_ConfigureCurrentLimit(self.vi, channel.encode(), 0, amps))

    def enable(self, channel, on):
        self.check(self.lib.vd7300_ConfigureOutputEnabled(self.vi, channel.encode(), VI_TRUE if on else VI_FALSE))

    def measure_voltage(self, channel):
        value = ViReal64(0)
        self.check(self.lib.vd7300_Measure(self.vi, channel.encode(), VD7300_VAL_MEASURE_VOLTAGE, ctypes.byref(value)))
        return value.value

    def in_constant_voltage(self, channel):
        state = ViBoolean(0)
        self.check(self.lib.vd7300_QueryOutputState(self.vi, channel.encode(), VD7300_VAL_OUTPUT_CONSTANT_VOLTAGE,
                                                    ctypes.byref(state)))
        return state.value == VI_TRUE


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", default="libvd7300.so")
    parser.add_argument("--resource", default="SIM0::GPIB::INSTR")
    parser.add_argument("--channel", default="N1!C1")
    parser.add_argument("--options", default="")
    parser.add_argument("--volts", type=float, default=5.0)
    parser.add_argument("--amps", type=float, default=1.0)
    args = parser.parse_args()

    driver = Vd7300(args.library)
    try:
        driver.open(args.resource, args.options)
        print("model:", driver.string_attribute(VD7300_ATTR_INSTRUMENT_MODEL))
        print("channels:", driver.int_attribute(VD7300_ATTR_CHANNEL_COUNT), "first:", driver.channel_name(1))

        driver.configure(args.channel, args.volts, args.amps)
        level = driver.real_attribute(VD7300_ATTR_VOLTAGE_LEVEL, args.channel)
        print("%s: voltage level %.3f V, current limit %.3f A" % (args.channel, level, args.amps))
        if abs(level - args.volts) > 1e-9:
            raise DriverError("the voltage level reads back as %r" % level)
        driver.enable(args.channel, True)
        print("%s: output on, measured %.3f V, constant voltage: %s"
              % (args.channel, driver.measure_voltage(args.channel), driver.in_constant_voltage(args.channel)))

        # A value beyond the channel's rating is refused with the driver's reason.
        try:
            driver.configure(args.channel, 1.0e6, args.amps)
            raise DriverError("a voltage level of 1e6 V was accepted")
        except DriverError as refused:
            if "0x%08X" % (IVI_ERROR_INVALID_VALUE & 0xFFFFFFFF) not in str(refused):
                raise
            print("refused as expected:", str(refused).splitlines()[0])

        driver.enable(args.channel, False)
        driver.close()
        print("closed")
        return 0
    except DriverError as error:
        print("failed:", error, file=sys.stderr)
        try:
            driver.close()
        except DriverError:
            pass
        return 1


if __name__ == "__main__":
    sys.exit(main())

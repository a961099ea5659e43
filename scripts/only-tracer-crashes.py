#!/usr/bin/python3
"""Exits 0 when every failed test in a CTest JUnit report failed only because
LeakSanitizer's own stop-the-world tracer crashed at the process's exit after
the test itself had passed; exits 1 otherwise (a real failure, a leak report,
a sanitizer finding, or no failure at all). Prints the tests it looked at."""
import sys
import xml.etree.ElementTree as ET

TRACER_CRASH = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")
REAL_FAILURE = ("[  FAILED  ]", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def only_the_tracer_crashed(output: str) -> bool:
    return (all(sign in output for sign in TRACER_CRASH)
            and "[  PASSED  ]" in output
            and not any(sign in output for sign in REAL_FAILURE))


def main(report: str) -> int:
    failed = [case for case in ET.parse(report).getroot().iter("testcase") if case.get("status") == "fail"]
    if not failed:
        return 1
    verdict = 0
    for case in failed:
        output = case.findtext("system-out") or ""
        tracer = only_the_tracer_crashed(output)
        print(f"{case.get('name')}: {'sanitizer tracer crash after a passing test' if tracer else 'failed'}")
        if not tracer:
            verdict = 1
    return verdict


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

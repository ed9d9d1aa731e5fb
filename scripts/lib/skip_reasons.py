#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints why the tests in CTest's JUnit reports were skipped: one line per
reason, with how many tests gave it and which (CTest itself shows none)."""
import sys
import xml.etree.ElementTree as ElementTree

SHOWN_NAMES = 3


def reason_of(output):
    """The line after GoogleTest's "FILE:LINE: Skipped", or else the last
    line a test that is no GoogleTest printed."""
    lines = [line.strip() for line in output.splitlines()]
    for number, line in enumerate(lines[:-1]):
        if line.endswith(": Skipped") and lines[number + 1]:
            return lines[number + 1]
    printed = [line for line in lines if line]
    return printed[-1] if printed else "no reason given"


def main(paths):
    skipped = {}
    for path in paths:
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            if case.find("skipped") is not None:
                output = case.findtext("system-out") or ""
                skipped.setdefault(reason_of(output), []).append(case.get("name"))
    for reason, names in skipped.items():
        shown = ", ".join(names[:SHOWN_NAMES])
        if len(names) > SHOWN_NAMES:
            shown += f" and {len(names) - SHOWN_NAMES} more"
        print(f"skipped: {reason} ({len(names)}: {shown})")


if __name__ == "__main__":
    main(sys.argv[1:])

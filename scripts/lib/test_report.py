#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What ran: one table of platform and stack (runtime, browser, build step)
with how many of its tests passed, failed and skipped, then each skip's
reason. With --enforce, also holds the run against what tests/must_run.txt
says this release must test, and exits with status 1 when any of it did not
run, naming it and why.

Usage: test_report.py [--enforce] --must-run FILE --release NAME --arch ARCH
                      [--steps FILE] JUNIT_REPORT...
A steps file has a line per step of scripts/test that no CTest report holds:
PLATFORM<TAB>STACK<TAB>passed|failed|skipped[<TAB>REASON].
"""
import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree

SHOWN_NAMES = 3
RUNTIMES = ("classic", "compat", "sdl3")
# A case that does not apply to its runtime or build says so with
# this at the start of its skip's reason; it never counts as not run.
NOT_FOR_THIS_STACK = "not for this stack: "


def row_of(name, arch):
    """The platform and stack a CTest test belongs to, from its name."""
    parts = name.split(".")
    if parts[0] == "web":
        return ("web", parts[1])
    if parts[0] == "wine":
        return ("windows", "wine")
    if name == "package":
        return ("package", arch)
    if parts[0] == "arm64":
        if parts[1] in RUNTIMES:
            return ("arm64-wayland" if parts[2] == "Wayland" else "arm64-x11", parts[1])
        return ("arm64", parts[1])
    if parts[0] == "crane_check":
        return ("checks", "crane_check")
    variant = parts[1:] if parts[0] in ("sanitized", "portable") else parts
    if variant and variant[0] in RUNTIMES:
        platform = "wayland" if len(variant) > 1 and variant[1] == "Wayland" else "x11"
        return (platform, variant[0])
    if re.match(r"(sanitized\.)?(Keyboard|KeyRepeat)/", name):
        return ("logic", "sanitized" if parts[0] == "sanitized" else "plain")
    return ("checks", name)


def reason_of(output):
    """The line after GoogleTest's "FILE:LINE: Skipped", or else the last
    line a test that is no GoogleTest printed, less its "skipped: "."""
    lines = [line.strip() for line in output.splitlines()]
    for number, line in enumerate(lines[:-1]):
        if line.endswith(": Skipped") and lines[number + 1]:
            return lines[number + 1]
    printed = [line for line in lines if line]
    reason = printed[-1] if printed else "no reason given"
    return reason.removeprefix("skipped: ")


class Row:
    def __init__(self):
        self.passed = self.failed = 0
        self.skips = {}  # reason: names

    def skip(self, reason, name):
        self.skips.setdefault(reason, []).append(name)

    def skipped(self):
        return sum(len(names) for names in self.skips.values())

    def not_run(self):
        """The reasons of the skips that are not a case's own."""
        return {reason: names for reason, names in self.skips.items() if not reason.startswith(NOT_FOR_THIS_STACK)}


def read_reports(paths, arch, rows):
    for path in paths:
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            name = case.get("name")
            row = rows.setdefault(row_of(name, arch), Row())
            if case.find("skipped") is not None:
                row.skip(reason_of(case.findtext("system-out") or ""), name)
            elif case.find("failure") is not None or case.find("error") is not None:
                row.failed += 1
            else:
                row.passed += 1


def read_steps(path, rows):
    with open(path, encoding="utf-8") as steps:
        for line in steps:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            platform, stack, status = fields[:3]
            row = rows.setdefault((platform, stack), Row())
            if status == "passed":
                row.passed += 1
            elif status == "skipped":
                row.skip(fields[3] if len(fields) > 3 else "no reason given", f"the {stack} step")
            else:
                row.failed += 1


def must_run(path, release, arch):
    """The platforms and stacks the file lists for this release and
    processor; None when it lists none."""
    wanted = []
    with open(path, encoding="utf-8") as listing:
        for line in listing:
            fields = line.split("#", 1)[0].split()
            if len(fields) >= 4 and fields[0] == release and fields[1] == arch:
                wanted += [(fields[2], stack) for stack in fields[3:]]
    return wanted or None


def shown(names):
    listed = ", ".join(names[:SHOWN_NAMES])
    if len(names) > SHOWN_NAMES:
        listed += f" and {len(names) - SHOWN_NAMES} more"
    return f"{len(names)}: {listed}"


def print_table(rows):
    print("== what ran")
    header = ("platform", "stack", "passed", "failed", "skipped")
    table = [header] + [(p, s, str(r.passed), str(r.failed), str(r.skipped())) for (p, s), r in sorted(rows.items())]
    widths = [max(len(line[column]) for line in table) for column in range(len(header))]
    for line in table:
        cells = [cell.ljust(width) if column < 2 else cell.rjust(width)
                 for column, (cell, width) in enumerate(zip(line, widths))]
        print("  ".join(cells).rstrip())
    for (platform, stack), row in sorted(rows.items()):
        for reason, names in row.skips.items():
            print(f"skipped: {platform} {stack}: {reason} ({shown(names)})")


def gaps(rows, wanted):
    """What was to be tested and was not: one line each."""
    found = []
    for platform, stack in wanted:
        row = rows.get((platform, stack))
        if row is None:
            found.append(f"{platform} {stack}: no test of it ran")
            continue
        for reason, names in row.not_run().items():
            found.append(f"{platform} {stack}: {reason} ({shown(names)})")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--enforce", action="store_true")
    parser.add_argument("--must-run", required=True)
    parser.add_argument("--release", required=True)
    parser.add_argument("--arch", required=True)
    parser.add_argument("--steps")
    parser.add_argument("reports", nargs="*")
    arguments = parser.parse_args()

    rows = {}
    read_reports(arguments.reports, arguments.arch, rows)
    if arguments.steps:
        read_steps(arguments.steps, rows)
    print_table(rows)

    wanted = must_run(arguments.must_run, arguments.release, arguments.arch)
    if wanted is None:
        missing = [f"{arguments.must_run} lists nothing for {arguments.release} on {arguments.arch}"]
    else:
        missing = gaps(rows, wanted)
    if not missing:
        return 0
    title = "did not run, and this release must test it" if arguments.enforce else "would fail in CI: did not run"
    print(f"== {title}")
    for line in missing:
        print(line)
    return 1 if arguments.enforce else 0


if __name__ == "__main__":
    sys.exit(main())

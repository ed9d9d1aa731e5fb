#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""scripts/lib/test_report.py holds a run against what the release must
test: in CI (--enforce) a skip, or a platform with no test at all, fails the
run and is named; a case's own skip ("not for this stack: ") and a platform
the release need not test never do; outside CI nothing fails.

Usage: test_report_test.py SOURCE_DIR
"""
import pathlib
import re
import subprocess
import sys
import tempfile

source = pathlib.Path(sys.argv[1])
report = source / "scripts/lib/test_report.py"

MUST_RUN = """# release arch platform stacks
bookworm amd64 x11 classic
bookworm amd64 web chromium
bookworm amd64 build arm64
"""


def junit(*cases):
    """A CTest JUnit report of (name, "passed" | "failed" | "skipped", output)."""
    body = []
    for name, status, output in cases:
        inner = {"passed": "", "failed": "<failure/>", "skipped": "<skipped/>"}[status]
        body.append(f'<testcase name="{name}">{inner}<system-out>{output}</system-out></testcase>')
    return f'<testsuite>{"".join(body)}</testsuite>'


PASSING = [("classic.EndToEnd.FirstFrame", "passed", ""), ("web.chromium.start", "passed", "")]
ARM64_BUILT = "build\tarm64\tpassed\t\n"
GTEST_SKIP = "x.cpp:1: Skipped\n{}\n"

# (what it shows, cases, steps, release, enforce, expected status, what the output says)
CASES = [
    ("all that is listed ran", PASSING, ARM64_BUILT, "bookworm", True, 0, ["x11 classic 1 0 0"]),
    ("a skip in a listed row fails in CI, naming it and why",
     PASSING + [("classic.EndToEnd.Icon", "skipped", GTEST_SKIP.format("classic SDL 1.2 is not on this machine"))],
     ARM64_BUILT, "bookworm", True, 1, ["x11 classic: classic SDL 1.2 is not on this machine (1: classic.EndToEnd.Icon)"]),
    ("the same skip outside CI is shown and passes",
     PASSING + [("classic.EndToEnd.Icon", "skipped", GTEST_SKIP.format("classic SDL 1.2 is not on this machine"))],
     ARM64_BUILT, "bookworm", False, 0, ["skipped: x11 classic: classic SDL 1.2 is not on this machine"]),
    ("a case that does not apply to its stack never fails",
     PASSING + [("portable.classic.EndToEnd.Lone", "skipped", GTEST_SKIP.format("not for this stack: polls"))],
     ARM64_BUILT, "bookworm", True, 0, ["not for this stack: polls"]),
    ("a skipped theme (no GoogleTest) fails with its own line",
     [PASSING[0], ("web.chromium.start", "skipped", "skipped: chromium is not installed")],
     ARM64_BUILT, "bookworm", True, 1, ["web chromium: chromium is not installed"]),
    ("a listed row with no test at all fails", PASSING[:1], ARM64_BUILT, "bookworm", True, 1,
     ["web chromium: no test of it ran"]),
    ("a skipped step fails", PASSING, "build\tarm64\tskipped\tqemu-user could not be registered\n", "bookworm",
     True, 1, ["build arm64: qemu-user could not be registered"]),
    ("a row the release need not test may skip",
     PASSING + [("sdl3.EndToEnd.Icon", "skipped", GTEST_SKIP.format("sdl2-compat is not on this machine"))],
     ARM64_BUILT, "bookworm", True, 0, ["x11 sdl3 0 0 1"]),
    ("a release the file does not list fails in CI", PASSING, ARM64_BUILT, "trixie", True, 1,
     ["lists nothing for trixie on amd64"]),
]

failures = []
with tempfile.TemporaryDirectory() as scratch:
    scratch = pathlib.Path(scratch)
    must_run = scratch / "must_run.txt"
    must_run.write_text(MUST_RUN)
    for title, cases, steps, release, enforce, expected, words in CASES:
        (scratch / "tests.xml").write_text(junit(*cases))
        (scratch / "steps.tsv").write_text(steps)
        command = [sys.executable, str(report), "--must-run", str(must_run), "--release", release, "--arch", "amd64",
                   "--steps", str(scratch / "steps.tsv"), str(scratch / "tests.xml")] + (["--enforce"] if enforce else [])
        run = subprocess.run(command, capture_output=True, text=True, timeout=30, check=False)
        if run.returncode != expected:
            failures.append(f"{title}: status {run.returncode}, not {expected}\n{run.stdout}{run.stderr}")
        # The table's columns are padded: runs of spaces read as one.
        said = re.sub(" +", " ", run.stdout)
        for word in words:
            if word not in said:
                failures.append(f"{title}: the output lacks {word!r}\n{run.stdout}")

for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print(f"all {len(CASES)} cases as expected")

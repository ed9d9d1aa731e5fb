#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""crane-check's reports and statuses: on a program that prints bytes that
are no UTF-8 and a terminal's escape, results.json is Gradescope's form and
strict JSON, the JUnit file is well-formed XML, and the terminal shows the
escape harmlessly; the checker that cannot run ends with status 2 and one
line. Without a sandbox (--no-sandbox), a program checks as in one, and
what it forks is ended with it.

Usage: crane_check_reports_test.py CRANE_CHECK FIXTURES_DIR
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

checker, fixtures = sys.argv[1], pathlib.Path(sys.argv[2])
CHECK_DEADLINE = 90
failures = []

with tempfile.TemporaryDirectory() as scratch:
    results, junit = pathlib.Path(scratch, "results.json"), pathlib.Path(scratch, "junit.xml")
    run = subprocess.run([checker, "--json", str(results), "--junit", str(junit), str(fixtures / "exercise_prints")],
                         capture_output=True, timeout=CHECK_DEADLINE, check=False)
    terminal = run.stdout.decode("utf-8")  # strict: it must be UTF-8 too
    if run.returncode != 1:
        failures.append(f"status {run.returncode}, not 1: {terminal} {run.stderr!r}")
    if "\x1b" in terminal or "\\x1b[2Jwindow open" not in terminal or "caf\ufffd" not in terminal:
        failures.append(f"the terminal report shows the program's bytes raw, or not at all: {terminal!r}")

    tests = json.loads(results.read_bytes().decode("utf-8"))["tests"]
    ids = [test["name"].split(":")[0] for test in tests]
    if ids[:2] != ["starts", "caption"] or len(ids) != 14:
        failures.append(f"results.json's tests, by id: {ids}")
    for test in tests:
        if set(test) < {"name", "score", "max_score", "status", "output"} or test["status"] not in ("passed", "failed"):
            failures.append(f"a test not in Gradescope's form: {test}")
    quiet = next((test for test in tests if test["name"].startswith("quiet:")), {})
    if quiet.get("status") != "failed" or quiet.get("score") != 0 or "caf\ufffd" not in quiet.get("output", ""):
        failures.append(f"results.json's quiet check: {quiet}")

    cases = ElementTree.parse(junit).getroot().iter("testcase")
    failed = [case.get("name").split(":")[0] for case in cases if case.find("failure") is not None]
    if failed != ["quiet"]:
        failures.append(f"the JUnit file's failures: {failed}")

    # The checker itself cannot run: status 2, and one line that says why
    # (and, where it is the sandbox, how to go without one).
    exercise = str(fixtures / "exercise")
    for why, arguments, path, says in [
            ("no such program", [str(fixtures / "no-such-program")], None, ""),
            ("an option it does not know", ["--colour", exercise], None, ""),
            ("a report it cannot write", ["--json", str(pathlib.Path(scratch, "no", "such", "folder.json")), exercise],
             None, ""),
            ("no bubblewrap", [exercise], scratch, "--no-sandbox")]:
        environment = dict(os.environ, PATH=path) if path else None
        run = subprocess.run([checker, *arguments], capture_output=True, text=True, timeout=CHECK_DEADLINE, check=False,
                             env=environment)
        said = run.stderr.strip().splitlines()
        if run.returncode != 2 or not said or not said[0].startswith("crane-check: ") or run.stdout or says not in said[0]:
            failures.append(f"{why}: status {run.returncode}, said {run.stderr!r} {run.stdout!r}")

    # Without a sandbox: a program that leaves a child running passes, and
    # nothing of it is left. Its copy's name tells its processes apart.
    program = pathlib.Path(scratch, "unsandboxed-" + pathlib.Path(scratch).name)
    shutil.copy(fixtures / "exercise_leaves_a_child", program)
    run = subprocess.run([checker, "--no-sandbox", str(program)], capture_output=True, text=True,
                         timeout=CHECK_DEADLINE, check=False)
    if run.returncode != 0 or "not sandboxed" not in run.stdout:
        failures.append(f"--no-sandbox: status {run.returncode}: {run.stdout} {run.stderr}")
    def command_line(pid):
        try:
            return pathlib.Path("/proc", pid, "cmdline").read_bytes()
        except OSError:  # it ended as it was read
            return b""
    left = [pid for pid in os.listdir("/proc") if pid.isdigit() and str(program).encode() in command_line(pid)]
    if left:
        failures.append(f"--no-sandbox: processes of the program left running: {left}")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)

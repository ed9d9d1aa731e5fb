#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""crane-check's reports and statuses: on a program that prints bytes that
are no UTF-8 and a terminal's escape, results.json is Gradescope's form and
strict JSON, the JUnit file is well-formed XML, and the terminal shows the
escape harmlessly; a teacher's weights give each check its points or leave
it out of every report and of the status; the checker that cannot run (a
weights file it cannot take among the reasons) ends with status 2 and one
line. Without a sandbox (--no-sandbox), a program checks as in one, and
what it forks is ended with it.

Usage: crane_check_reports_test.py CRANE_CHECK FIXTURES_DIR
"""
import json
import os
import pathlib
import re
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

    # Weights files that it takes: the checks each gives and leaves out, on
    # the same program, which fails quiet alone. A run each: the status too
    # follows the checks left in. Each check it does not name is worth 1.
    every_check = ids
    for why, weights, status, left_out, points in [
        ("decimals, 0, skips, comments and blank lines",
         "# a course's marking\ncaption 2.5\nkeys 3\n\nquiet 0.25   # prints: fails\nidle skip\n"
         "   no-files\tskip\nstarts 0\n",
         1, {"idle", "no-files"}, {"caption": (2.5, 2.5), "keys": (3, 3), "quiet": (0, 0.25), "starts": (0, 0)}),
        ("the failed check skipped", "quiet skip\n", 0, {"quiet"}, {}),
    ]:
        weights_file = pathlib.Path(scratch, "weights.txt")
        weights_file.write_text(weights)
        run = subprocess.run([checker, "--weights", str(weights_file), "--json", str(results), "--junit", str(junit),
                              str(fixtures / "exercise_prints")],
                             capture_output=True, text=True, timeout=CHECK_DEADLINE, check=False)
        expected = {check: points.get(check, (1, 1)) for check in every_check if check not in left_out}
        if run.returncode != status:
            failures.append(f"weights with {why}: status {run.returncode}, not {status}: {run.stdout} {run.stderr}")
        report = json.loads(results.read_text())
        scores = {test["name"].split(":")[0]: (test["score"], test["max_score"]) for test in report["tests"]}
        if scores != expected:
            failures.append(f"weights with {why}: results.json's scores {scores}, not {expected}")
        total = sum(score for score, _ in expected.values())
        if report["score"] != total:
            failures.append(f"weights with {why}: results.json's total {report['score']}, not {total}")
        passed = sum(1 for check in expected if check != "quiet")
        count = f"{len(expected)} checks: {passed} passed, {len(expected) - passed} failed, 0 not run"
        lines = re.findall(r"^  (?:passed|FAILED|not run) +(\S+)", run.stdout, re.M)
        if count not in run.stdout or lines != list(expected):
            failures.append(f"weights with {why}: the terminal report is not {count}, {list(expected)}: {run.stdout}")
        suite = ElementTree.parse(junit).getroot().find("testsuite")
        cases = [case.get("name").split(":")[0] for case in suite.iter("testcase")]
        if cases != list(expected) or suite.get("tests") != str(len(expected)):
            failures.append(f"weights with {why}: the JUnit file's cases {cases}")

    # The checker itself cannot run: status 2, and one line that says why,
    # before the program runs. For a weights file, the line is known.
    bad_weights = [
        ("an unknown check", "caption 2\n# a comment\nlimit 3\n", 'weights.txt:3: no check named "limit"'),
        ("a negative number", "\ncaption -1\n", 'weights.txt:2: "-1" is not a number of points (such as 2 or 0.5) nor skip'),
        ("a decimal comma", "caption 1,5\n", 'weights.txt:1: "1,5" is not a number of points (such as 2 or 0.5) nor skip'),
        ("an exponent", "caption 1e3\n", 'weights.txt:1: "1e3" is not a number of points (such as 2 or 0.5) nor skip'),
        ("no points", "keys 2\ncaption\n", "weights.txt:2: not a line of the form ID POINTS or ID skip"),
        ("a word too many", "caption 2 points\n", "weights.txt:1: not a line of the form ID POINTS or ID skip"),
        ("a check weighed twice", "keys 2\nkeys skip\n", "weights.txt:2: keys is weighed on line 1 already"),
        ("a terminal's escape", "\x1b[2J 1\n", 'weights.txt:1: no check named "\\x1b[2J"'),
        ("no such file", None, "weights.txt: No such file or directory"),
    ]
    for why, weights, said in bad_weights:
        weights_file = pathlib.Path(scratch, "weights.txt")
        weights_file.unlink(missing_ok=True)
        if weights is not None:
            weights_file.write_text(weights)
        # Run from the scratch folder, where the file is named as given.
        run = subprocess.run([checker, "--weights", "weights.txt", str(fixtures / "exercise")], cwd=scratch,
                             capture_output=True, text=True, timeout=CHECK_DEADLINE, check=False)
        if run.returncode != 2 or run.stderr != f"crane-check: {said}\n" or run.stdout:
            failures.append(f"weights with {why}: status {run.returncode}, said {run.stderr!r} {run.stdout!r}, "
                            f"not 2 and {said!r}")
    # Other reasons it cannot run (where it is the sandbox, it says how to
    # go without one).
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

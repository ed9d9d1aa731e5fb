#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The docs' lists of what the code defines hold exactly what it defines,
nothing missing and nothing stale: docs/tests.md's build options against the
CMake files' cache options, docs/crane.1's ENVIRONMENT against the variables
the program reads and sets, and its EXIT STATUS against the lines the
program ends on, by how each ends.

Usage: docs_lists_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

from program_lines import failure_lines

source = pathlib.Path(sys.argv[1])
failures = []


def compare(what, documented, defined, where, stale="which the code does not define"):
    """Both ways: each defined name documented, each documented name defined."""
    if not defined:
        failures.append(f"found no {what} in the code: the test no longer reads them")
    if not documented:
        failures.append(f"found no {what} in {where}: the list moved, or its form changed")
    for name in sorted(defined - documented):
        failures.append(f"{where} does not list the {what[:-1]} {name}")
    for name in sorted(documented - defined):
        failures.append(f"{where} lists the {what[:-1]} {name}, {stale}")


# The build options: every option() and set(... CACHE ...) in the CMake files,
# and what the toolchain files (those that set CMAKE_SYSTEM_NAME) are given
# with -D, which CMake reads before any cache.
cmake_files = [source / "CMakeLists.txt", source / "tests/CMakeLists.txt", source / "bench/CMakeLists.txt"]
cmake_files += sorted((source / "cmake").glob("*.cmake"))
options = set()
for path in cmake_files:
    text = re.sub(r"#[^\n]*", "", path.read_text())
    options.update(re.findall(r"(?<![\w$])option\(\s*(\w+)", text))
    options.update(re.findall(r"(?<![\w$])set\(\s*(\w+)\s[^)]*?\bCACHE\b", text))
    if re.search(r"\bset\(\s*CMAKE_SYSTEM_NAME\b", text):
        options.update(re.findall(r"\b(CRANE_\w+)", text))

tests_md = (source / "docs/tests.md").read_text()
section = re.search(r"^## Build options\n(.*?)(?=^## |\Z)", tests_md, re.S | re.M)
listed_options = set(re.findall(r"^\| `(\w+)`", section.group(1), re.M)) if section else set()
compare("build options", listed_options, options, "docs/tests.md's Build options")

# The manual page's sections, by name.
manual = (source / "docs/crane.1").read_text()


def manual_section(name):
    found = re.search(r"^\.SH " + re.escape(name) + r"\n(.*?)(?=^\.SH |\Z)", manual, re.S | re.M)
    if not found:
        failures.append(f"docs/crane.1 has no {name} section")
        return ""
    return found.group(1)


# The environment: what the program's sources read (getenv, SDL_getenv, or
# the window's environmentValue, which reads it on the desktop) and set
# (setenv, putenv; a putenv of a named buffer sets what that buffer says).
program_files = [path for path in sorted((source / "src").rglob("*")) if path.suffix in (".h", ".cpp", ".c")]
variables = set()
for path in program_files:
    text = path.read_text()
    variables.update(re.findall(r"\b(?:std::)?(?:SDL_)?(?:getenv|setenv|environmentValue)\(\s*\"(\w+)\"", text))
    buffers = dict(re.findall(r"\b(\w+)\[\]\s*=\s*\"(\w+)=", text))
    for argument in re.findall(r"\b(?:std::)?(?:SDL_)?putenv\(\s*([^)]*)\)", text):
        literal = re.fullmatch(r"\"(\w+)=.*\"", argument.strip())
        if literal:
            variables.add(literal.group(1))
        elif argument.strip() in buffers:
            variables.add(buffers[argument.strip()])
        else:
            failures.append(f"{path.name}: cannot tell which variable putenv({argument}) sets")
listed_variables = set(re.findall(r"^\.TP\n\.B (\w+)$", manual_section("ENVIRONMENT"), re.M))
compare("environment variables", listed_variables, variables, "docs/crane.1's ENVIRONMENT")

# The exit status: a line handed to endWithError, or written by
# writeErrorLine just before an exit with EXIT_FAILURE, ends with status 1; a
# line spelled by spellLine (in the crash handler, which raises the signal
# again) ends by that signal. A line used in neither way is one this test
# does not know how it ends.
line_words = {constant: "crane: " + english.replace("{}", "...")
              for _, constant, _, english in failure_lines(program_files)}
ends = {}
for path in program_files:
    text = path.read_text()
    for first_argument in re.findall(r"\bendWithError\(([^,){]*)", text):
        for constant in re.findall(r"\bk\w+", first_argument):
            ends.setdefault(constant, set()).add("1")
    for first_argument in re.findall(r"\bwriteErrorLine\(([^,){]*)[^;]*;\s*(?:std::)?_[eE]xit\(EXIT_FAILURE\)", text):
        for constant in re.findall(r"\bk\w+", first_argument):
            ends.setdefault(constant, set()).add("1")
    for constant in re.findall(r"\bspellLine\(\s*(k\w+)", text):
        ends.setdefault(constant, set()).add("signal")
if not line_words:
    failures.append("found no FailureLine in src/: the test no longer reads the program's lines")
for constant in sorted(line_words):
    if constant not in ends:
        failures.append(f"{constant}: the test cannot tell how the program ends after this line")

# In the manual page's EXIT STATUS, a paragraph tagged with a status (.TP,
# then .B STATUS) lists the lines that end with it; the lines after a .PP
# end by a signal. Each line is a text line of its own, "..." for a value.
documented_ends = {}
group = None
section_lines = manual_section("EXIT STATUS").splitlines()
for index, text in enumerate(section_lines):
    if text == ".TP" and index + 1 < len(section_lines):
        tag = re.fullmatch(r"\.B (\w+)", section_lines[index + 1])
        group = tag.group(1) if tag else None
    elif text == ".PP":
        group = "signal"
    elif text.startswith("crane: "):
        documented_ends.setdefault(group, set()).add(text)
for end in ("1", "signal"):
    defined = {line_words[constant] for constant, how in ends.items() if end in how and constant in line_words}
    where = "docs/crane.1's EXIT STATUS " + ("for status 1" if end == "1" else "for an end by a signal")
    compare("lines", documented_ends.get(end, set()), defined, where, "which the program does not end that way")
for group in sorted(set(documented_ends) - {"1", "signal"}, key=str):
    failures.append(f"docs/crane.1's EXIT STATUS lists lines under {group!r}, which no line ends with")

for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print(f"all {len(options)} build options, {len(variables)} environment variables and {len(line_words)} lines listed")

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The docs' lists of what the code defines hold exactly what it defines,
nothing missing and nothing stale: the README's table of what each release
tests against tests/must_run.txt, and its build packages against the
scripts' BUILD_PACKAGES; docs/tests.md's build options against the CMake
files' cache entries; docs/code.md's tables of the web program's Module
fields and of the Emscripten internals it checks against the web sources;
docs/crane.1's ENVIRONMENT against the variables the program reads and
sets, and its EXIT STATUS against the lines the program ends on, by how
each ends. crane-check's checks, by id, in docs/crane-check.md's table
and in docs/crane-check.1. And each goal the benchmark prints is in
docs/benchmark.md.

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


def markdown_section(path, heading):
    """The text under a Markdown page's ## heading, up to the next one."""
    found = re.search(r"^## " + re.escape(heading) + r"\n(.*?)(?=^## |\Z)", (source / path).read_text(), re.S | re.M)
    if not found:
        failures.append(f"{path} has no section ## {heading}")
        return ""
    return found.group(1)


def table_cells(text):
    """The cells of each row of the Markdown tables in text, the header row
    included and the rule under it left out."""
    rows = []
    for line in text.splitlines():
        if line.startswith("|") and not re.fullmatch(r"\|(\s*:?-+:?\s*\|)+", line.strip()):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows


def release_rows_documented():
    """The README's table of what each release tests: a column per release
    and processor ("Debian 12 (`bookworm`), amd64"), a row per platform (its
    name in backquotes first), the stacks in backquotes in each cell, "—"
    for none and "the same" for the cell to its left's."""
    where = "README.md's Where it was tested"
    rows = table_cells(markdown_section("README.md", "Where it was tested"))
    if not rows:
        return set()
    columns = []
    for cell in rows[0][1:]:
        column = re.search(r"\(`(\w+)`\),\s*(\w+)$", cell)
        if not column:
            failures.append(f"{where}: cannot tell the release and processor of the column {cell!r}")
        columns.append(column.groups() if column else None)
    documented = set()
    for row in rows[1:]:
        platform = re.match(r"`([\w-]+)`", row[0])
        if not platform:
            failures.append(f"{where}: the row {row[0]!r} does not begin with its platform in backquotes")
            continue
        if len(row) != len(rows[0]):
            failures.append(f"{where}: the row {platform.group(1)} has {len(row)} cells, the header {len(rows[0])}")
            continue
        stacks = set()
        for column, cell in zip(columns, row[1:]):
            if cell != "the same":
                stacks = set(re.findall(r"`([^`]+)`", cell))
                if not stacks and cell != "—":
                    failures.append(f"{where}: cannot read the stacks of {platform.group(1)} in {cell!r}")
            if column:
                documented |= {" ".join(column + (platform.group(1), stack)) for stack in stacks}
    return documented


def release_rows_defined():
    """RELEASE ARCH PLATFORM STACK, for each stack of each line of
    tests/must_run.txt, read as scripts/lib/test_report.py reads it."""
    defined = set()
    for line in (source / "tests/must_run.txt").read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if len(fields) >= 4:
            defined |= {" ".join(fields[:3] + [stack]) for stack in fields[3:]}
    return defined


def build_packages_documented():
    """The packages the README's Building by hand says the program needs:
    "The program needs `...`"."""
    text = " ".join(markdown_section("README.md", "Building by hand").split())
    listed = re.search(r"The program needs `([^`]*)`", text)
    return set(listed.group(1).split()) if listed else set()


def build_packages_defined():
    """BUILD_PACKAGES=(...) in scripts/lib/common.sh, which scripts/run installs."""
    found = re.search(r"^BUILD_PACKAGES=\(([^)]*)\)", (source / "scripts/lib/common.sh").read_text(), re.M)
    return set(found.group(1).split()) if found else set()


def build_options_defined():
    """Every cache entry the CMake files make (option(), set(... CACHE ...) and
    find_program()), and what the toolchain files (those that set
    CMAKE_SYSTEM_NAME) are given with -D, which CMake reads before any cache."""
    cmake_files = [source / "CMakeLists.txt", source / "tests/CMakeLists.txt", source / "bench/CMakeLists.txt"]
    cmake_files += sorted((source / "cmake").glob("*.cmake")) + sorted((source / "tests").glob("*.cmake"))
    options = set()
    for path in cmake_files:
        text = re.sub(r"#[^\n]*", "", path.read_text())
        options.update(re.findall(r"(?<![\w$])option\(\s*(\w+)", text))
        options.update(re.findall(r"(?<![\w$])set\(\s*(\w+)\s[^)]*?\bCACHE\b", text))
        options.update(re.findall(r"(?<![\w$])find_program\(\s*(\w+)", text))
        if re.search(r"\bset\(\s*CMAKE_SYSTEM_NAME\b", text):
            options.update(re.findall(r"\b(CRANE_\w+)", text))
    return options


WEB_FILES = sorted((source / "src/interaction/web").glob("*"))


def module_fields_defined():
    """The page's and the program's own fields of the program's Module: every
    crane... name in src/interaction/web/ (Emscripten's hooks are not theirs)."""
    return {name for path in WEB_FILES for name in re.findall(r"\b(crane[A-Z]\w*)", path.read_text())}


def module_fields_documented():
    """The fields in docs/code.md's table of them, by name, less Emscripten's."""
    rows = table_cells(markdown_section("docs/code.md", "The page and the program"))
    return {name for row in rows for name in re.findall(r"`(crane[A-Z]\w*)", row[0])}


def emscripten_internals_defined():
    """kEmscriptenInternals, the internals the program checks as it starts."""
    text = (source / "src/interaction/web/web_connection.cpp").read_text()
    found = re.search(r"\bkEmscriptenInternals\[\]\s*=\s*\{([^}]*)\}", text)
    return set(re.findall(r'"([\w.]+)"', found.group(1))) if found else set()


def emscripten_internals_documented():
    """docs/code.md's table of internals: its rows whose first cell is one
    dotted name."""
    rows = table_cells(markdown_section("docs/code.md", "The page and the program"))
    return {name.group(1) for row in rows if (name := re.fullmatch(r"`(\w+\.\w+)`", row[0]))}


def build_options_documented():
    return set(re.findall(r"^\| `(\w+)`", markdown_section("docs/tests.md", "Build options"), re.M))


# Each list: what it holds, where the docs list it, and both sides.
LISTS = [
    ("release rows", "README.md's table of what each release tests", release_rows_documented,
     release_rows_defined, "which tests/must_run.txt does not list"),
    ("build packages", "README.md's Building by hand", build_packages_documented, build_packages_defined,
     "which BUILD_PACKAGES in scripts/lib/common.sh does not hold"),
    ("build options", "docs/tests.md's Build options", build_options_documented, build_options_defined,
     "which the code does not define"),
    ("Module fields", "docs/code.md's table of the Module's fields", module_fields_documented,
     module_fields_defined, "which src/interaction/web/ does not use"),
    ("Emscripten internals", "docs/code.md's table of internals", emscripten_internals_documented,
     emscripten_internals_defined, "which kEmscriptenInternals does not hold"),
]
# The benchmark's goals: each goal the benchmark prints as a number ("goal ≤
# 1.05", "goal 0") is in docs/benchmark.md's Goals, 0 as "none". A goal it
# works out as it runs (two refreshes) is not read.
goals_text = markdown_section("docs/benchmark.md", "Goals")
goal_numbers = set(re.findall(r"\d+(?:\.\d+)?", goals_text))
bench_goals = set()
for path in (source / "bench/crane_bench.cpp", source / "bench/check_bench.sh", source / "bench/web_bench.mjs"):
    bench_goals.update(re.findall(r"\bgoal (?:≤ )?(\d+(?:\.\d+)?)", path.read_text()))
if not bench_goals:
    failures.append("found no goals in bench/: the test no longer reads them")
for goal in sorted(bench_goals):
    if goal not in goal_numbers and not (goal == "0" and re.search(r"\bnone\b", goals_text)):
        failures.append(f"docs/benchmark.md's Goals does not give the benchmark's goal {goal}")

counts = {"benchmark goals": len(bench_goals)}
for what, where, documented, defined, stale in LISTS:
    defined_names = defined()
    compare(what, documented(), defined_names, where, stale)
    counts[what] = len(defined_names)

def manual_section(name, page="docs/crane.1"):
    """A manual page's section, by name."""
    text = (source / page).read_text()
    found = re.search(r"^\.SH " + re.escape(name) + r"\n(.*?)(?=^\.SH |\Z)", text, re.S | re.M)
    if not found:
        failures.append(f"{page} has no {name} section")
        return ""
    return found.group(1)


# crane-check's checks: the ids src/check/checks.cpp describes (by name, or
# by a constant of src/check's headers), each in docs/crane-check.md's table
# and in the manual page's CHECKS, a paragraph tagged with its id, and none
# other in either.
constants = {}
for header in sorted((source / "src/check").glob("*.h")):
    constants.update(re.findall(r'inline constexpr char (k\w+)\[\] = "([\w-]+)";', header.read_text()))
descriptions = re.search(r"checkDescriptions\(\) \{(.*?)\n\}", (source / "src/check/checks.cpp").read_text(), re.S)
check_ids = {literal or constants.get(constant, constant) for literal, constant in
             re.findall(r'^\s*\{(?:"([\w-]+)"|(k\w+)), "', descriptions.group(1), re.M)} if descriptions else set()
table_ids = {re.fullmatch(r"`([\w-]+)`", row[0]).group(1) for row in table_cells(
    markdown_section("docs/crane-check.md", "The checks"))[1:] if re.fullmatch(r"`([\w-]+)`", row[0])}
compare("checks", table_ids, check_ids, "docs/crane-check.md's table of the checks")
page_ids = set(re.findall(r"^\.TP\n\.B ([\w-]+)$", manual_section("CHECKS", "docs/crane-check.1"), re.M))
if not page_ids:
    failures.append("found no checks in docs/crane-check.1's CHECKS: the list moved, or its form changed")
compare("checks", page_ids, check_ids, "docs/crane-check.1's CHECKS")
counts["crane-check checks"] = len(check_ids)


# The environment: what the program's sources read (getenv, SDL_getenv, or
# the window's environmentValue, which reads it on the desktop) and set
# (setenv, putenv; a putenv of a named buffer sets what that buffer says).
# src/check is crane-check's, not the program's.
program_files = [path for path in sorted((source / "src").rglob("*"))
                 if path.suffix in (".h", ".cpp", ".c") and (source / "src/check") not in path.parents]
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
listed = ", ".join(f"{count} {what}" for what, count in counts.items())
print(f"all {listed}, {len(variables)} environment variables and {len(line_words)} lines listed")

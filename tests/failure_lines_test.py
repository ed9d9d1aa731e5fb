#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every line the program can end on (a FailureLine, by its stable name) has
words in the French web page, and every line the program or the page can
show is in docs/troubleshooting.md, exactly as it is said, with "…" for each
value.

Usage: failure_lines_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

from program_lines import failure_lines

source = pathlib.Path(sys.argv[1])
failures = []

lines = {}
program_files = [path for path in sorted((source / "src").rglob("*")) if path.suffix in (".h", ".cpp")]
for path, constant, name, english in failure_lines(program_files):
    if name in lines:
        failures.append(f"{constant} in {path.name}: the name {name!r} is given twice")
    lines[name] = "crane: " + english.replace("{}", "…")
if not lines:
    failures.append("no FailureLine found in src/: the test no longer reads the program's lines")

page = (source / "src/interaction/web/page.html").read_text()
french = re.search(r"\bfr: \{.*?\n      lines: \{(.*?)\n      \},", page, re.S)
if not french:
    failures.append("page.html: the French lines (fr: … lines: { … }) are not where this test looks")
else:
    worded = set(re.findall(r'^\s*"([a-z0-9-]+)":', french.group(1), re.M))
    for name in sorted(set(lines) - worded):
        failures.append(f"the French page has no words for the line {name!r}: {lines[name]}")
    for name in sorted(worded - set(lines)):
        failures.append(f"the French page words {name!r}, which the program never says")

# The page's own lines, in English: its string and template literals that
# begin "crane: ", joined where the script joins them with +.
english = re.search(r"\ben: \{(.*?)\n    \},", page, re.S)
if not english:
    failures.append("page.html: the English words (en: { … }) are not where this test looks")
else:
    joined = re.sub(r'"\s*\+\s*\n\s*"', "", english.group(1))
    for literal in re.findall(r'(["`])(crane: (?:(?!\1).)*)\1', joined):
        lines["page: " + literal[1][:30]] = re.sub(r"\$\{[^}]*\}", "…", literal[1])

documented = (source / "docs/troubleshooting.md").read_text()
for name, line in sorted(lines.items()):
    if f"`{line}`" not in documented:
        failures.append(f"docs/troubleshooting.md does not list {name!r}: `{line}`")

for failure in failures:
    print("FAILED:", failure)
if failures:
    sys.exit(1)
print(f"all {len(lines)} lines worded in French and listed")

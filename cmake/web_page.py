# SPDX-License-Identifier: MIT
"""Writes the web page: its shell with the program's script inside, and the
program's WebAssembly as base64, which the page compiles itself. The shell's
comments (all but its licence line) and indentation stay out of the page,
which its readers fetch.

Usage: web_page.py SHELL SCRIPT WASM PAGE
"""
import base64
import re
import sys


def compact(html):
    """HTML without its comments but the licence line, the comments of its
    scripts and styles that fill lines of their own, blank lines and the
    indentation of every line. The shell spans no string, template or
    preformatted text over lines, where these would count."""
    html = re.sub(r"<!--(?! SPDX-License-Identifier).*?-->", "", html, flags=re.S)
    html = re.sub(r"(<style>)(.*?)(</style>)", lambda m: m[1] + re.sub(r"/\*.*?\*/", "", m[2], flags=re.S) + m[3],
                  html, flags=re.S)
    kept = []
    in_script = False
    for line in html.split("\n"):
        line = line.strip()
        if in_script and line.startswith("//"):
            line = ""
        if "<script" in line:
            in_script = True
        if "</script>" in line:
            in_script = False
        if line:
            kept.append(line)
    return "\n".join(kept) + "\n"


shell, script, wasm, page = sys.argv[1:]
with open(shell, encoding="utf-8") as file:
    text = compact(file.read())
with open(script, encoding="utf-8") as file:
    # Inside a script element, "</script" would end it: in JavaScript it can
    # only stand in a string or a pattern, where "<\/script" means the same.
    program = file.read().replace("</script", "<\\/script")
with open(wasm, "rb") as file:
    program_bytes = base64.b64encode(file.read()).decode("ascii")
for marker, value in (("{{{ PROGRAM_BYTES }}}", program_bytes), ("{{{ SCRIPT }}}", f"<script>{program}</script>")):
    if text.count(marker) != 1:
        sys.exit(f"web_page.py: {shell} holds {text.count(marker)} of {marker}, not one")
    text = text.replace(marker, value)
with open(page, "w", encoding="utf-8") as file:
    file.write(text)

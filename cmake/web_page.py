# SPDX-License-Identifier: MIT
"""Writes the web page: its shell with the program's script inside, and the
program's WebAssembly as base64, which the page compiles itself.

Usage: web_page.py SHELL SCRIPT WASM PAGE
"""
import base64
import sys

shell, script, wasm, page = sys.argv[1:]
with open(shell, encoding="utf-8") as file:
    text = file.read()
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

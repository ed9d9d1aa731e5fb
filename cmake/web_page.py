# SPDX-License-Identifier: MIT
"""Writes a web page: its shell with, in the place of its markers, the
program's WebAssembly as base64 in the block that compiles it (PROGRAM, which
every page shares; its own comments left out), the program's script, and,
where ICON (an SVG file) is given, the icon as a data: address. The shell's
comments (all but its licence line) and indentation stay out of the page,
which its readers fetch; given the Closure Compiler (CLOSURE), its own scripts
are minified too, and its style is.

Usage: web_page.py [--closure CLOSURE] SHELL PROGRAM SCRIPT WASM PAGE [ICON]
"""
import base64
import re
import subprocess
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


def minified_style(css):
    """CSS without the spaces around its braces, semicolons and commas, or
    after its colons: none of these stands between two parts of a selector
    in the shell's style, where a space would mean something."""
    return re.sub(r":\s+", ":", re.sub(r"\s*([{};,])\s*", r"\1", css))


def minified_script(closure, script):
    """A script as Closure's simple optimisations leave it: the same code,
    with its local names shortened and its spaces gone. Its own words stay in
    UTF-8, and a strict script stays strict."""
    strict = script.lstrip().startswith('"use strict"')
    run = subprocess.run([closure, "--compilation_level", "SIMPLE", "--language_in", "ECMASCRIPT_2021",
                          "--language_out", "ECMASCRIPT_2021", "--charset", "UTF-8",
                          f"--emit_use_strict={'true' if strict else 'false'}"],
                         input=script, capture_output=True, text=True, encoding="utf-8", check=False)
    if run.returncode != 0:
        sys.exit(f"web_page.py: the Closure Compiler could not minify a script of the shell:\n{run.stderr}")
    return run.stdout.strip().replace("</script", "<\\/script")


def minified(html, closure):
    """The shell's style, and its scripts that are code (of no type), minified."""
    html = re.sub(r"(<style>)(.*?)(</style>)", lambda m: m[1] + minified_style(m[2]) + m[3], html, flags=re.S)
    return re.sub(r"(<script>)(.*?)(</script>)", lambda m: m[1] + minified_script(closure, m[2]) + m[3], html,
                  flags=re.S)


def data_address(svg):
    """SVG as a data: address inside a double-quoted attribute: what such an
    address cannot hold as it is (a space is no character of an address
    either) escaped, the per cent sign first, as the others bring it in."""
    for character, escaped in (("%", "%25"), ("#", "%23"), ('"', "%22"), ("&", "%26"), ("<", "%3C"), (">", "%3E"),
                               ("\n", "%0A"), (" ", "%20")):
        svg = svg.replace(character, escaped)
    return "data:image/svg+xml," + svg


arguments = sys.argv[1:]
closure = None
if arguments[:1] == ["--closure"]:
    closure = arguments[1] if len(arguments) > 1 else None
    arguments = arguments[2:]
if len(arguments) not in (5, 6) or (sys.argv[1:2] == ["--closure"] and not closure):
    sys.exit(__doc__.strip().splitlines()[-1])
shell, program_block, script, wasm, page = arguments[:5]
icon = arguments[5] if len(arguments) == 6 else None
with open(shell, encoding="utf-8") as file:
    text = file.read()
with open(program_block, encoding="utf-8") as file:
    block = re.sub(r"<!--.*?-->\n", "", file.read(), flags=re.S)
with open(script, encoding="utf-8") as file:
    # Inside a script element, "</script" would end it: in JavaScript it can
    # only stand in a string or a pattern, where "<\/script" means the same.
    program = file.read().replace("</script", "<\\/script")
with open(wasm, "rb") as file:
    program_bytes = base64.b64encode(file.read()).decode("ascii")
# The icon and the block first, which are compacted with the shell; then what
# is made, left as it is. A shell with a place for an icon has one given.
markers = [("{{{ PROGRAM }}}", block), ("{{{ PROGRAM_BYTES }}}", program_bytes),
           ("{{{ SCRIPT }}}", f"<script>{program}</script>")]
if icon or "{{{ ICON }}}" in text:
    if not icon:
        sys.exit(f"web_page.py: {shell} has a place for an icon, and no icon was given")
    with open(icon, encoding="utf-8") as file:
        markers.insert(0, ("{{{ ICON }}}", data_address(file.read())))
for marker, value in markers:
    if text.count(marker) != 1:
        sys.exit(f"web_page.py: {shell} holds {text.count(marker)} of {marker}, not one")
    text = text.replace(marker, value)
    if marker == "{{{ PROGRAM }}}":
        text = compact(text)
        if closure:
            text = minified(text, closure)
with open(page, "w", encoding="utf-8") as file:
    file.write(text)

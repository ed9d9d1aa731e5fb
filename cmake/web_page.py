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


def each_element(html, tag, transform):
    """HTML with the content of each of its bare <TAG> elements (with no
    attributes) transformed."""
    return re.sub(rf"(<{tag}>)(.*?)(</{tag}>)", lambda m: m[1] + transform(m[2]) + m[3], html, flags=re.S)


def inside_script(javascript):
    """JavaScript as a script element holds it: there "</script" would end
    the element, and in JavaScript it can only stand in a string or a
    pattern, where "<\\/script" means the same."""
    return javascript.replace("</script", "<\\/script")


def compact(html):
    """HTML without its comments but the licence line, the comments of its
    scripts and styles that fill lines of their own, blank lines and the
    indentation of every line. The shell spans no string, template or
    preformatted text over lines, where these would count."""
    html = re.sub(r"<!--(?! SPDX-License-Identifier).*?-->", "", html, flags=re.S)
    html = each_element(html, "style", lambda css: re.sub(r"/\*.*?\*/", "", css, flags=re.S))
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
    after its colons: the shell's style holds no strings, and none of these
    stands between two parts of one of its selectors, where a space would
    mean something."""
    return re.sub(r":\s+", ":", re.sub(r"\s*([{};,])\s*", r"\1", css))


def minified_script(closure, shell, script):
    """A script of SHELL as Closure's simple optimisations leave it: the same
    code, with its local names shortened and its spaces gone. Its own words
    stay in UTF-8, and a strict script stays strict."""
    strict = re.match(r"\s*(['\"])use strict\1", script) is not None
    command = [closure, "--compilation_level", "SIMPLE", "--language_in", "ECMASCRIPT_2021", "--language_out",
               "ECMASCRIPT_2021", "--charset", "UTF-8", f"--emit_use_strict={'true' if strict else 'false'}"]
    try:
        run = subprocess.run(command, input=script, capture_output=True, text=True, encoding="utf-8", check=False)
    except OSError as error:
        sys.exit(f"web_page.py: cannot run the Closure Compiler {closure}: {error}")
    if run.returncode != 0:
        sys.exit(f"web_page.py: the Closure Compiler could not minify a script of {shell}:\n{run.stderr}")
    return inside_script(run.stdout.strip())


def minified(html, closure, shell):
    """The style of SHELL, and its bare scripts (the code it holds, with no
    attributes), minified."""
    html = each_element(html, "style", minified_style)
    return each_element(html, "script", lambda script: minified_script(closure, shell, script))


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
    closure = arguments[1] if len(arguments) > 1 else ""
    arguments = arguments[2:]
if len(arguments) not in (5, 6) or closure == "" or any(argument.startswith("--") for argument in arguments):
    sys.exit(__doc__.strip().splitlines()[-1])
shell, program_block, script, wasm, page = arguments[:5]
icon = arguments[5] if len(arguments) == 6 else None
with open(shell, encoding="utf-8") as file:
    text = file.read()
with open(program_block, encoding="utf-8") as file:
    block = re.sub(r"<!--.*?-->\n", "", file.read(), flags=re.S)
with open(script, encoding="utf-8") as file:
    program = inside_script(file.read())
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
            text = minified(text, closure, shell)
with open(page, "w", encoding="utf-8") as file:
    file.write(text)

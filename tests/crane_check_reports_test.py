#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""crane-check's reports and statuses: on a program that prints bytes that
are no UTF-8 and a terminal's escape, results.json is Gradescope's form and
strict JSON, the JUnit file is well-formed XML, and the terminal shows the
escape harmlessly; on one that fails the limits, the HTML page, in French
and in English as the option or the locale asks, passes the Nu HTML
checker, asks for nothing outside itself, is in its language, shows the
pictures compared as PNG data of the window's size and the frames of the
repeat and redraw checks as a drawing, and in Chromium makes no request,
passes axe-core's WCAG 2.2 AA audit and reflows at 320 pixels
(web/report_audit.mjs); a teacher's weights give each check its points or
leave it out of every report and of the status; the checker that cannot
run (a weights file it cannot take among the reasons) ends with status 2
and one line. Without a sandbox (--no-sandbox), a program checks as in
one, and what it forks is ended with it. A class's summary page, in each
language, is in its language, links each verdict to a section of a
student's report that is there, and goes through the same checkers.

Usage: crane_check_reports_test.py CRANE_CHECK FIXTURES_DIR WEB_TESTS_DIR
"""
import base64
import html.parser
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

checker, fixtures, web_tests = sys.argv[1], pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
# The web page's checkers, as tests/web has them.
nu_checker, audit = web_tests / "node_modules/vnu-jar/build/dist/vnu.jar", web_tests / "report_audit.mjs"
CHECK_DEADLINE = 90
NU_CHECKER_DEADLINE = 120
AUDIT_DEADLINE = 120
failures = []

# The HTML page's runs, at once: the language by the option, over a
# locale that says otherwise, and by LC_MESSAGES, over LANG.
HTML_RUNS = {
    "fr": (["--lang", "fr"], {"LC_ALL": "en_GB.UTF-8", "LC_MESSAGES": "", "LANG": ""}),
    "en": ([], {"LC_ALL": "", "LC_MESSAGES": "en_GB.UTF-8", "LANG": "fr_FR.UTF-8"}),
}
# Words the page must have in each language; in its own text (not the
# checks' English sentences, marked lang="en" on a French page), none of
# the other language's.
OWN_WORDS = {
    "fr": ["Rapport de crane-check", "Résumé", "réussi", "échoué", "Attendu", "Obtenu", "Différence", "temps (ms)"],
    "en": ["crane-check report", "Summary", "passed", "failed", "Expected", "Captured", "Difference", "time (ms)"],
}
OTHER_LANGUAGE = {
    "fr": re.compile(r"\b(the|report|summary|expected|captured|difference|passed|failed|time)\b", re.I),
    "en": re.compile(r"\b(les|des|réussi\w*|échoué\w*|attendu|obtenu|différence|vérifications?|temps)\b", re.I),
}
PICTURE_CHECKS = ["first-frame", "keys", "limits", "repeat"]
# The events each plot marks, and the fewest frames it must show (a
# repeat every 10 ms over 400 ms; two frames for each key tap, one for each
# other event), with room.
PLOTS = {"repeat": (2, 5), "redraw": (9, 9)}
WINDOW_SIZE = (260, 230)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
VOID_ELEMENTS = {"meta", "img", "br", "hr", "input", "link", "source", "wbr", "col", "area", "base", "embed"}


class PageReader(html.parser.HTMLParser):
    """What a test asks of the page, gathered in one reading: each element
    with its attributes, the section and the language it is in, and the
    page's text by language."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.elements = []  # (tag, attributes, section id, language)
        self.text = {}  # language: the text in it
        self.inside = []  # (tag, section id, language) of the open elements
        self.texts_of = {}  # index of an element: its text

    def handle_starttag(self, tag, attrs):
        self._start(tag, attrs, closes=tag in VOID_ELEMENTS)

    def handle_startendtag(self, tag, attrs):
        self._start(tag, attrs, closes=True)

    def _start(self, tag, attrs, closes):
        attributes = dict(attrs)
        section, language = self.inside[-1][1:3] if self.inside else (None, None)
        section = attributes.get("id") if tag == "section" else section
        language = attributes.get("lang", language)
        self.elements.append((tag, attributes, section, language))
        for name in ("alt", "aria-label"):
            if name in attributes:
                self.text[language] = self.text.get(language, "") + " " + attributes[name]
        if not closes:
            self.inside.append((tag, section, language, len(self.elements) - 1))

    def handle_endtag(self, tag):
        while self.inside:
            if self.inside.pop()[0] == tag:
                break

    def handle_data(self, data):
        language = self.inside[-1][2] if self.inside else None
        if not self.inside or self.inside[-1][0] != "style":
            self.text[language] = self.text.get(language, "") + data
        for open_element in self.inside:
            self.texts_of[open_element[3]] = self.texts_of.get(open_element[3], "") + data


def png_size(source):
    """A data URL's PNG picture's width and height, or why it is none."""
    prefix = "data:image/png;base64,"
    if not source.startswith(prefix):
        return f"not PNG data: {source[:40]}"
    data = base64.b64decode(source[len(prefix):], validate=True)
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        return f"not a PNG file: {data[:16]!r}"
    return struct.unpack(">II", data[16:24])


def check_page(language, page):
    """Everything the page must be but valid, which the Nu checker tells."""
    source = page.read_text(encoding="utf-8")
    reader = PageReader()
    reader.feed(source)
    where = f"the {language} page"
    tags = [tag for tag, *_ in reader.elements]
    html_element = next((attributes for tag, attributes, *_ in reader.elements if tag == "html"), {})
    if html_element.get("lang") != language:
        failures.append(f"{where}: <html lang={html_element.get('lang')!r}>")
    # Nothing from elsewhere: no link, script or frame, no URL but the page's own anchors and its pictures' data.
    for tag, attributes, *_ in reader.elements:
        if tag in ("link", "script", "iframe", "object", "embed", "base"):
            failures.append(f"{where} has a <{tag}>: {attributes}")
        for name, value in attributes.items():
            if name in ("src", "href", "xlink:href", "srcset", "action", "poster", "data") and not (
                    value.startswith("#") or value.startswith("data:image/png;base64,")):
                failures.append(f"{where}: {tag} {name}={value[:80]!r} is not the page's own")
    style = "".join(reader.texts_of.get(i, "") for i, tag in enumerate(tags) if tag == "style")
    if re.search(r"url\(|@import|https?:|//", style):
        failures.append(f"{where}: its style asks for something outside the page")
    # Accessible: a title, one h1, headings in order, captions and scopes, a text for each picture.
    titles = [reader.texts_of.get(i, "").strip() for i, tag in enumerate(tags) if tag == "title"]
    if not titles or not titles[0]:
        failures.append(f"{where} has no title")
    levels = [int(tag[1]) for tag in tags if re.fullmatch(r"h[1-6]", tag)]
    if levels.count(1) != 1 or levels[0] != 1 or any(b > a + 1 for a, b in zip(levels, levels[1:])):
        failures.append(f"{where}: its headings' levels, in order: {levels}")
    if tags.count("table") != tags.count("caption") or tags.count("table") < 3:
        failures.append(f"{where}: {tags.count('table')} tables, {tags.count('caption')} captions")
    for tag, attributes, section, _ in reader.elements:
        if tag == "th" and attributes.get("scope") not in ("col", "row"):
            failures.append(f"{where}: a th without a scope in {section}")
    own_text = reader.text.get(language, "")
    for word in OWN_WORDS[language]:
        if word not in own_text:
            failures.append(f"{where} does not say {word!r}")
    if other := OTHER_LANGUAGE[language].findall(own_text):
        failures.append(f"{where} has the other language's words in its own text: {sorted(set(other))}")
    # The pictures: the window's size, each with its text.
    for check in PICTURE_CHECKS:
        pictures = [attributes for tag, attributes, section, _ in reader.elements
                    if tag == "img" and section == f"check-{check}"]
        if len(pictures) != 3:
            failures.append(f"{where}: {len(pictures)} pictures for {check}, not expected, captured and difference")
        for picture in pictures:
            if png_size(picture.get("src", "")) != WINDOW_SIZE or len(picture.get("alt", "")) < 20:
                failures.append(f"{where}: a picture of {check}: {png_size(picture.get('src', ''))}, "
                                f"alt {picture.get('alt')!r}")
    # The plots: a drawing that says what it is, its events and frames marked.
    for check, (events, fewest_frames) in PLOTS.items():
        drawn = [(i, tag, attributes) for i, (tag, attributes, section, _) in enumerate(reader.elements)
                 if section == f"check-{check}"]
        svg = [attributes for _, tag, attributes in drawn if tag == "svg"]
        named = {attributes.get("id"): reader.texts_of.get(i, "").strip() for i, tag, attributes in drawn
                 if tag in ("title", "desc")}
        labels = svg[0].get("aria-labelledby", "").split() if svg else []
        if len(svg) != 1 or svg[0].get("role") != "img" or len(labels) != 2 or not all(
                named.get(label) for label in labels):
            failures.append(f"{where}: the plot of {check}: {svg}, its title and description {named}")
        marks = [attributes.get("class") for _, tag, attributes in drawn if tag == "line"]
        if marks.count("event") != events or marks.count("frame") < fewest_frames:
            failures.append(f"{where}: the plot of {check} marks {marks.count('event')} events, "
                            f"{marks.count('frame')} frames")
    limits = [reader.texts_of.get(i, "") for i, (tag, _, section, _) in enumerate(reader.elements)
              if tag == "h3" and section == "check-limits"]
    if not limits or OWN_WORDS[language][3] not in limits[0]:
        failures.append(f"{where}: the limits' heading {limits} does not say the check failed")

def check_class_page(language, page):
    """The class's page: in its language, asking for nothing else, a table
    with its caption and scopes, each verdict a link to a section of a
    student's report that is there, the name with markup as text."""
    reader = PageReader()
    reader.feed(page.read_text(encoding="utf-8"))
    where = f"the {language} class page"
    html_element = next((attributes for tag, attributes, *_ in reader.elements if tag == "html"), {})
    if html_element.get("lang") != language:
        failures.append(f"{where}: <html lang={html_element.get('lang')!r}>")
    tags = [tag for tag, *_ in reader.elements]
    if tags.count("table") != 1 or tags.count("caption") != 1 or "script" in tags or "link" in tags:
        failures.append(f"{where}: its tags {sorted(set(tags))}")
    for tag, attributes, *_ in reader.elements:
        if tag == "th" and attributes.get("scope") not in ("col", "row"):
            failures.append(f"{where}: a th without a scope")
    links = [attributes.get("href", "") for tag, attributes, *_ in reader.elements if tag == "a"]
    sections = [link for link in links if "#" in link]
    if len(sections) != 2 * len(["builds", *every_check]):
        failures.append(f"{where}: {len(sections)} links to checks, not one per student and check: {links}")
    for link in links:
        report, _, section = link.partition("#")
        target = page.parent / report
        if "/" in report or not target.is_file() or (section and f'<section id="{section}">' not in target.read_text()):
            failures.append(f"{where}: {link} leads nowhere")
    text = reader.text.get(language, "")
    if "<b>élève & co" not in text or OWN_WORDS[language][2] not in text:
        failures.append(f"{where}: the student's name or {OWN_WORDS[language][2]!r} is not in its text")


with tempfile.TemporaryDirectory() as scratch:
    pages = {language: pathlib.Path(scratch, f"report.{language}.html") for language in HTML_RUNS}
    html_runs = {language: subprocess.Popen([checker, "--html", str(pages[language]), *options,
                                             str(fixtures / "exercise_boom_limit")],
                                            env={**os.environ, **locale}, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT)
                 for language, (options, locale) in HTML_RUNS.items()}
    # A class of two, a student that builds and one that does not, under a
    # name with markup; a run in each language, its reports in a folder each.
    class_folder = pathlib.Path(scratch, "class")
    shutil.copytree(fixtures / "folders/plain", class_folder / "<b>élève & co")
    shutil.copytree(fixtures / "folders/not_compiling", class_folder / "bob")
    class_reports = {language: pathlib.Path(scratch, f"class.{language}") for language in HTML_RUNS}
    class_runs = {language: subprocess.Popen([checker, "--class", str(class_folder), "--out",
                                              str(class_reports[language]), "--jobs", "2", "--lang", language],
                                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                  for language in HTML_RUNS}
    # And where no student can be checked (no bubblewrap on its PATH):
    # status 2, each named, its grades empty.
    unchecked_reports = pathlib.Path(scratch, "class.unchecked")
    unchecked_run = subprocess.Popen([checker, "--class", str(class_folder), "--out", str(unchecked_reports), "--lang",
                                      "fr"], env=dict(os.environ, PATH=scratch), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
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
    for language, html_run in html_runs.items():
        said, _ = html_run.communicate(timeout=CHECK_DEADLINE)
        if html_run.returncode != 1 or b"FAILED   limits" not in said:
            failures.append(f"the {language} page's run: status {html_run.returncode}, not 1, or limits passed: {said!r}")
        elif not pages[language].stat().st_size:
            failures.append(f"the {language} page is empty")
        else:
            check_page(language, pages[language])
    for language, class_run in class_runs.items():
        said, _ = class_run.communicate(timeout=CHECK_DEADLINE)
        index = class_reports[language] / "index.html"
        if class_run.returncode != 1 or not index.is_file():
            failures.append(f"the {language} class's run: status {class_run.returncode}, not 1: {said!r}")
            index.parent.mkdir(exist_ok=True)
            index.write_text("")
        else:
            check_class_page(language, index)
        pages[f"class.{language}"] = index
    said, errors = unchecked_run.communicate(timeout=CHECK_DEADLINE)
    grades = unchecked_reports / "grades.csv"
    empty_row = "," * len(["builds", *every_check, "total"])
    if unchecked_run.returncode != 2 or not grades.is_file() or grades.read_text().splitlines()[1:] != [
            f"<b>élève & co{empty_row}", f"bob{empty_row}"] or [line.split(":")[:2] for line in errors.splitlines()] != [
            ["crane-check", " could not check <b>élève & co"], ["crane-check", " could not check bob"]]:
        failures.append(f"the class that cannot be checked: status {unchecked_run.returncode}, not 2: {said} "
                        f"{errors} {grades.read_text() if grades.is_file() else 'no grades'}")
    pages["class.unchecked"] = unchecked_reports / "index.html"
    # Valid HTML, and CSS, without a warning; a missing checker fails.
    if not nu_checker.is_file() or not shutil.which("java"):
        failures.append(f"the Nu HTML checker cannot run: {nu_checker} (npm ci in tests/web) and Java "
                        f"(Debian package default-jre-headless) are needed")
    else:
        nu = subprocess.run(["java", "-jar", str(nu_checker), "--Werror", "--also-check-css", "--format", "text",
                             *map(str, pages.values())], capture_output=True, text=True,
                            timeout=NU_CHECKER_DEADLINE, check=False)
        if nu.returncode != 0:
            failures.append(f"the Nu HTML checker: {nu.stdout}{nu.stderr}")
    if not shutil.which("node"):
        failures.append("the pages cannot be audited: Node.js is not installed (Debian package nodejs)")
    else:
        looked = subprocess.run(["node", str(audit), *map(str, pages.values())], capture_output=True, text=True,
                                timeout=AUDIT_DEADLINE, check=False)
        if looked.returncode != 0:
            failures.append(f"the pages in Chromium: {looked.stdout}{looked.stderr}")

    # Other reasons it cannot run (where it is the sandbox, it says how to
    # go without one).
    exercise = str(fixtures / "exercise")
    for why, arguments, path, says in [
            ("no such program", [str(fixtures / "no-such-program")], None, ""),
            ("an option it does not know", ["--colour", exercise], None, ""),
            ("a language it does not know", ["--lang", "de", exercise], None, ""),
            ("a class without its reports' folder", ["--class", str(fixtures / "folders")], None, "--out"),
            ("a class and a program", ["--class", str(fixtures / "folders"), "--out", scratch, exercise], None, ""),
            ("no student at a time", ["--class", str(fixtures / "folders"), "--out", scratch, "--jobs", "0"], None,
             "--jobs"),
            ("students at a time, with no class", ["--jobs", "2", exercise], None, "--class"),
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

# SPDX-License-Identifier: MIT
"""The lines the program can end on, as the tests read them from its
sources: `constexpr FailureLine kName{"name", "English" "continued"};`, with
"{}" in the English words for each value."""
import re

C_STRING = r'"(?:[^"\\]|\\.)*"'
DEFINITION = re.compile(r"constexpr\s+FailureLine\s+(\w+)\s*\{\s*(" + C_STRING + r")\s*,\s*((?:" + C_STRING +
                        r"\s*)+)\}")


def c_string_value(literals):
    return "".join(bytes(part[1:-1], "utf-8").decode("unicode_escape") for part in re.findall(C_STRING, literals))


def failure_lines(paths):
    """(path, constant, name, English words) for each FailureLine in the files PATHS."""
    return [(path, constant, c_string_value(name), c_string_value(english))
            for path in paths for constant, name, english in DEFINITION.findall(path.read_text())]

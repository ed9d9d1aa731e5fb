// SPDX-License-Identifier: MIT
// Linked into sanitizer builds of the tests: libraries stay loaded until the
// process ends, so that a leak report can name the library that leaked
// instead of an unloaded "<unknown module>" (Mesa unloads its driver at exit).
extern "C" int dlclose(void* /*library*/) { return 0; }

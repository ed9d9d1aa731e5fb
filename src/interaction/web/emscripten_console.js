// SPDX-License-Identifier: MIT
// Ahead of Emscripten's own code in the program's script: the console that
// code writes to. Emscripten 6.0.5 starts its GL emulation, which announces
// itself as an error, before it takes Module.printErr: what Emscripten says
// as an error goes to printErr all the same, where the page hears it, and
// the browser's console stays as it is.
var console = Object.create(globalThis.console, {
  error: {
    value: (...said) => (Module["printErr"] ? Module["printErr"](said.join(" ")) : globalThis.console.error(...said)),
  },
});

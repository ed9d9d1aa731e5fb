// SPDX-License-Identifier: MIT
// Linked into a test build of the page, ahead of Emscripten's own code: the
// part of Emscripten's JavaScript that the page's address names
// (?without=SDL.events, say) goes as the program is about to start, as in an
// Emscripten that renamed it.
Module["preRun"] = [() => {
  const part = new URLSearchParams(location.search).get("without");
  if (part === "SDL.receiveEvent") delete SDL.receiveEvent;
  if (part === "SDL.events") delete SDL.events;
  if (part === "Asyncify.handleSleep") delete Asyncify.handleSleep;
}];

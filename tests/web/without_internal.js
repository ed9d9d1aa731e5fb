// SPDX-License-Identifier: MIT
// Linked into a test build of the page, ahead of Emscripten's own code: the
// internal of Emscripten's JavaScript that the page's address names
// (?without=SDL.events, say) goes as the program is about to start, as in an
// Emscripten that renamed it.
Module["preRun"] = [() => {
  const internal = new URLSearchParams(location.search).get("without");
  if (internal === "SDL.receiveEvent") delete SDL.receiveEvent;
  if (internal === "SDL.events") delete SDL.events;
  if (internal === "Asyncify.handleSleep") delete Asyncify.handleSleep;
}];

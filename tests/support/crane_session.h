// SPDX-License-Identifier: MIT
// The real crane binary on a private X server, driven with real X input.
// CTest runs these once per SDL 1.2 runtime: CRANE_TEST_SDL_RUNTIME says
// which ("classic", "compat" or "sdl3", as sdl_runtime.h tells), and every
// test checks that this runtime is the one the program loaded. CRANE_TEST_BINARY
// points the tests at another build of the program (sanitized, portable, or
// installed by the package), and CRANE_TEST_WAIT says how that build waits
// for events: "sleeps" (the default) or "polls".
#pragma once

#include <gtest/gtest.h>
// Xlib's macros (None, Bool) clash with GoogleTest's names, so X comes after it.
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "scene_model.h"
#include "swap_log.h"
#include "x_capture.h"
#include "x_driver.h"

using namespace std::chrono_literals;

inline constexpr char kCaption[] = "Exercice : une grue";
inline constexpr int kRefreshMicroseconds = 16667;  // a swap held to a 60 Hz display

void sleepFor(std::chrono::microseconds duration);

class CraneSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the X server with one of another depth or other options.
    void useServer(int depth, const std::vector<std::string>& arguments = {});
    // Starts openbox on the server and waits until it manages the screen;
    // it ends with the test.
    void startWindowManager();

    // How the program is started in every test: watched, on this runtime,
    // with a session's runtime directory as in a user's X session.
    EnvironmentChanges craneEnvironment() const;
    std::vector<std::string> craneCommand(const std::vector<std::string>& arguments) const;

    void start(const std::vector<std::string>& arguments = {}, const EnvironmentChanges& changes = {},
               Streams streams = {});
    // Starts the program and waits for its first frame and its window.
    void startAndFindWindow(const std::vector<std::string>& arguments = {}, const EnvironmentChanges& changes = {});
    // Starts the program with the pointer resting over its window and the
    // keyboard focus on it, once the frames for those have been drawn.
    void startReadyForInput(const EnvironmentChanges& changes = {});

    int swaps() const;
    bool waitForSwaps(int atLeast, std::chrono::milliseconds timeout) const;
    // The swap count once the program has handled everything sent to it and
    // gone quiet.
    int settledSwaps() const;
    // The program's wakeups over `period` of doing nothing.
    long wakeupsWhileIdle(std::chrono::milliseconds period) const;
    // Whether this build sleeps between events rather than polling.
    static bool waitSleeps();

    // Waits until the window shows `pose`; the differences left if it never does.
    std::vector<std::string> waitForPicture(const CranePose& pose, Comparison comparison = {}) const;
    void expectPicture(const CranePose& pose, const std::string& context = {}, Comparison comparison = {}) const;
    std::optional<Image> capture() const;
    // The window's picture; a failure of the test when it cannot be captured.
    void captureInto(Image& image) const;

    std::optional<int> exitStatus(std::chrono::milliseconds timeout = 5s);
    std::string output() const { return readWholeFile(crane.stdoutPath); }
    std::string errors() const { return readWholeFile(crane.stderrPath); }

    // Every wait has its own deadline (three times as long for a program
    // under emulation); once one has run out, the test is failing already,
    // and the waits after it give up at once, so that a fault ends the test
    // with its messages well inside its timeout.
    std::chrono::milliseconds allowed(std::chrono::milliseconds timeout) const;
    void noteWaitedOut() const { waitedOut_ = true; }

    // For a server that died under the test: its driver's connection is left
    // open, as closing it would make Xlib end this process.
    void abandonDeadServer();

    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<XDriver> driver;
    SwapLog swapLog;
    std::string runtimeDir, runtimeLog;
    ChildProcess crane, windowManager;
    Window window = 0;

private:
    mutable bool waitedOut_ = false;
};

// SPDX-License-Identifier: MIT
// A last deadline for each test: a wait that has no deadline of its own (an
// Xlib round trip to a server that stopped answering, say) ends the test
// with a message naming it, before CTest's timeout ends it with none.
#pragma once

#include <string>

// What the test is waiting for now, for the watchdog's message.
void noteWaitingFor(const std::string& what);

// Arms the watchdog for every test: once a test has run for `seconds`, the
// message goes to stderr and the test process ends with status 1. Zero
// seconds arms nothing.
void installWatchdog(int seconds);

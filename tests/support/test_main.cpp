// SPDX-License-Identifier: MIT
// The tests' entry: GoogleTest's own flags, and --environment=NAME=VALUE,
// which sets a variable for the tests and the programs they start (CTest
// hands a list of variables to discovered tests only this way). With
// CRANE_TEST_WATCHDOG_SECONDS set, a test that runs longer ends the process
// with a message saying what it was waiting for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "watchdog.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string flag = "--environment=";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t equals = argument.find('=', flag.size());
        if (argument.rfind(flag, 0) != 0 || equals == std::string::npos) {
            std::cerr << "unknown argument: " << argument << "\n";
            return 2;
        }
        setenv(argument.substr(flag.size(), equals - flag.size()).c_str(), argument.substr(equals + 1).c_str(), 1);
    }
    const char* watchdog = std::getenv("CRANE_TEST_WATCHDOG_SECONDS");
    installWatchdog(watchdog != nullptr ? static_cast<int>(std::strtol(watchdog, nullptr, 10)) : 0);
    return RUN_ALL_TESTS();
}

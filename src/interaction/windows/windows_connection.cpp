// SPDX-License-Identifier: MIT
// The one place where the program reaches past SDL to Win32. SDL 1.2's wait
// looks for events, sleeps 10 ms and looks again, here as elsewhere; SDL's
// look takes every message the window's thread has, so the thread can sleep
// until the next one arrives.
#include "interaction/windows/windows_connection.h"

#include <windows.h>

int waitForWindowsEvent(SDL_Event* event, const KeyRepeat& repeat) {
    const DWORD repeatInterval = static_cast<DWORD>(kKeyRepeatInterval.count());
    for (;;) {
        SDL_PumpEvents();
        const int taken = SDL_PeepEvents(event, 1, SDL_GETEVENT, SDL_ALLEVENTS);
        if (taken != 0) return taken > 0;
        // SDL makes a held key's next repeat when it looks for events after
        // the interval; with no key held it has nothing to make.
        MsgWaitForMultipleObjectsEx(0, nullptr, repeatExpected(repeat) ? repeatInterval : INFINITE, QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

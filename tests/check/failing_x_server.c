/* SPDX-License-Identifier: MIT */
/* Preloaded into crane-check, it makes the Nth X server the checker starts
   (N in CRANE_TEST_FAILING_X_SERVER) fail to start, as one may on a busy
   machine, for the checker to say that it could not check rather than
   blame the program. Each server is started from a fresh fork, so the
   count is kept in a file, CRANE_TEST_X_SERVER_COUNT, a byte a server. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

/* execv as the C library has it is execve with this environment, which
   this one calls for every program but the X server it fails. */
int execv(const char* path, char* const argv[]) {
    const char* count = getenv("CRANE_TEST_X_SERVER_COUNT");
    const char* failing = getenv("CRANE_TEST_FAILING_X_SERVER");
    if (strcmp(path, "/usr/bin/Xvfb") == 0 && count != NULL && failing != NULL) {
        struct stat counted;
        const int fd = open(count, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, "x", 1) != 1 || fstat(fd, &counted) != 0) _exit(126);
        close(fd);
        if (counted.st_size == strtol(failing, NULL, 10)) _exit(1);
    }
    return execve(path, argv, environ);
}

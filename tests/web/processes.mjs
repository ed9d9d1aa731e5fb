// SPDX-License-Identifier: MIT
// The processes a browser test starts (Xvfb, the drivers, the browsers and
// whatever they start in turn), each marked in its environment with this run
// and a group of its own, so that they can be ended by the mark, whatever
// process group or session they made for themselves. A watchdog outside
// this process ends every process of the run once this one has ended, however
// it ended (SIGKILL too): it waits for the end of a pipe only this process
// holds, which the kernel closes with it.
import { spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";

const kMark = "CRANE_TEST_PROCESSES";
const kRun = `${process.pid}.${crypto.randomBytes(6).toString("hex")}`;
let groupsMade = 0;

// The watchdog: once its standard input ends, it kills every process with
// the run's mark, and the process group each one leads (Chromium's own
// processes start with an environment of their own), again until none is
// left (one may have started another as it was killed). Its own
// environment has no mark.
const kWatchdog = `cat >/dev/null
for round in $(seq 100); do
    pids=$(grep -lzsF "${kMark}=$1/" /proc/[0-9]*/environ | cut -d/ -f3)
    [ -n "$pids" ] || exit 0
    for pid in $pids; do
        stat=$(cat /proc/$pid/stat 2>/dev/null) || continue
        set -- $1 \${stat##*) }
        [ "$4" != "$pid" ] || kill -KILL "-$pid" 2>/dev/null
    done
    kill -KILL $pids 2>/dev/null
    sleep 0.05
done`;
let watchdog = null;
function startWatchdog() {
    const environment = { ...process.env };
    delete environment[kMark];
    watchdog = spawn("sh", ["-c", kWatchdog, "crane-test-watchdog", kRun], {
        detached: true, stdio: ["pipe", "ignore", "ignore"], env: environment,
    });
    // It holds up neither this process's end nor a test runner's wait for
    // this process's output.
    watchdog.unref();
    watchdog.stdin.unref();
    watchdog.on("error", (error) => {
        throw new Error(`the watchdog of the tests' processes did not start: ${error.message}`);
    });
}

// A new group of processes: the environment ENVIRONMENT (this process's by
// default) with its mark, for everything the group's first process starts,
// and the end of every process in it.
export function processGroup(environment = process.env) {
    if (!watchdog) startWatchdog();
    groupsMade += 1;
    const mark = `${kRun}/${groupsMade}`;
    return { environment: { ...environment, [kMark]: mark }, end: () => endMarked(`${kMark}=${mark}\0`) };
}

// Every process of the run ended, whichever group it is in: what a close
// that failed left running would otherwise keep this process from ending.
export function endEveryProcess() {
    endMarked(`${kMark}=${kRun}/`);
}

// Every process whose environment holds the entry ENTRY, killed with the
// process group it leads, again until none is left (a process killed keeps
// its environment until it has gone), within a deadline.
const kEndMs = 5000;
const kEndPollMs = 10;
function endMarked(entry) {
    const deadline = Date.now() + kEndMs;
    for (;;) {
        const marked = fs.readdirSync("/proc").filter((pid) => /^\d+$/.test(pid) && Number(pid) !== process.pid &&
            readEnvironment(pid).includes(`\0${entry}`));
        if (!marked.length) return;
        if (Date.now() >= deadline)
            throw new Error(`processes ${marked.join(", ")} (marked ${entry.replace("\0", "")}) still run ${kEndMs} ms after SIGKILL`);
        for (const pid of marked) {
            try {
                if (leadsItsGroup(pid)) process.kill(-Number(pid), "SIGKILL");
                process.kill(Number(pid), "SIGKILL");
            } catch {
                // It ended meanwhile.
            }
        }
        Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, kEndPollMs);
    }
}

// A process's environment as it started, each entry after a NUL; empty
// once it has ended (a zombie's too).
function readEnvironment(pid) {
    try {
        return `\0${fs.readFileSync(`/proc/${pid}/environ`, "latin1")}`;
    } catch {
        return "";
    }
}

// Whether the process PID leads its process group (its status's fifth
// field, after the name in brackets, which may hold spaces).
function leadsItsGroup(pid) {
    try {
        const status = fs.readFileSync(`/proc/${pid}/stat`, "latin1");
        return status.slice(status.lastIndexOf(")") + 2).split(" ")[2] === pid;
    } catch {
        return false;
    }
}

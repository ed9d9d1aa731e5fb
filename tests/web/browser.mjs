// SPDX-License-Identifier: MIT
// What the browser tests and the benchmark share: finding a browser on PATH,
// how Chromium is started here, and axe-core's audit.
import fs from "node:fs";
import path from "node:path";

// The first of NAMES found on PATH, or null.
export function findOnPath(names) {
    for (const name of names)
        for (const folder of (process.env.PATH || "").split(path.delimiter)) {
            const candidate = path.join(folder, name);
            if (folder && fs.existsSync(candidate)) return candidate;
        }
    return null;
}

// Headless Chromium on a machine with no network but the package
// registries, and SwiftShader's WebGL; as root only without its sandbox,
// which will not start as root.
export function chromiumArguments() {
    const args = ["--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-quic", "--no-first-run", "--enable-unsafe-swiftshader"];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    return args;
}

// axe-core (as package-lock.json pins it), with its WCAG 2.2 A and AA rules
// and its best practices, and the check that a control's name holds the
// words it shows (WCAG 2.5.3), which axe counts as experimental.
export const kAxeOptions = {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22a", "wcag22aa", "best-practice"] },
    rules: { "label-content-name-mismatch": { enabled: true } },
};

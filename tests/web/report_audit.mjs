// SPDX-License-Identifier: MIT
// crane-check's HTML report in headless Chromium, opened from disk, at a
// desktop's width and at 320 CSS pixels (WCAG's reflow): it asks for
// nothing but itself and its own data, axe-core finds nothing against WCAG
// 2.2 AA nor its best practices, and it needs no sideways scrolling. Prints
// a line for each fault; status 1 when there is any, or when it cannot look.
// Usage: node report_audit.mjs PAGE...
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

import puppeteer from "puppeteer-core";

import { chromiumArguments, findOnPath, kAxeOptions } from "./browser.mjs";

const require = createRequire(import.meta.url);
const kWidths = [1024, 320];
const kHeight = 800;
const kDeadlineMs = 30000;

const faults = [];
const chromium = findOnPath(["chromium", "chromium-browser"]);
if (!chromium) {
    console.log("FAILED: Chromium is not installed (Debian package chromium)");
    process.exit(1);
}
const axe = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args: chromiumArguments(),
    timeout: kDeadlineMs });
try {
    for (const file of process.argv.slice(2)) {
        const url = pathToFileURL(path.resolve(file)).href;
        for (const width of kWidths) {
            const where = `${path.basename(file)} at ${width} pixels wide`;
            const page = await browser.newPage();
            await page.setViewport({ width, height: kHeight });
            const asked = [];
            page.on("request", (request) => {
                if (request.url() !== url && !request.url().startsWith("data:")) asked.push(request.url());
            });
            await page.goto(url, { waitUntil: "load", timeout: kDeadlineMs });
            if (asked.length > 0) faults.push(`${where} asked for ${asked.join(", ")}`);
            const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
            if (scrollWidth > width) faults.push(`${where} is ${scrollWidth} pixels wide`);
            await page.addScriptTag({ content: axe });
            const violations = await page.evaluate(async (options) => (await window.axe.run(document, options))
                .violations.map((rule) => `${rule.id}: ${rule.nodes.map((node) => node.target.join(" ")).join(", ")}`),
            kAxeOptions);
            for (const violation of violations) faults.push(`${where}: axe: ${violation}`);
            await page.close();
        }
    }
} finally {
    await browser.close();
}
for (const fault of faults) console.log(`FAILED: ${fault}`);
process.exit(faults.length > 0 ? 1 : 0);

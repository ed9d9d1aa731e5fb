// SPDX-License-Identifier: MIT
// The page as it starts: its weight, what it shows and names, and its first
// frame, on a fast computer and a slow one.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

import { builtPage, kHeight, kWidth, useBrowser } from "./fixture.mjs";
import { assertListensAsTheBrowserDoes, assertQuiet, assertShows, assertUpMovesOn, kDefaultPose, kSlowComputer,
    lastFrame, shownOnThePage } from "./helpers.mjs";

const web = useBrowser();
const kMostPageBytes = 140 * 1024;
const kMostGzippedBytes = 52 * 1024;
const kIcon = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "data", "crane.svg"),
    "utf8");

test("the page is small enough for a course site: at most 140 KB, 52 KB gzipped", () => {
    const page = fs.readFileSync(builtPage);
    assert.ok(page.length <= kMostPageBytes, `${page.length} bytes`);
    const gzipped = zlib.gzipSync(page, { level: 9 }).length;
    assert.ok(gzipped <= kMostGzippedBytes, `${gzipped} bytes gzipped`);
});

// The page as it is read, before the program has drawn.
const kAsRead = { firstFrame: false };

test("the page's title is in French, and marked as French in the English page", async (t) => {
    const page = await web.open(t, kAsRead);
    assert.equal(await page.title(), "Exercice : une grue");
    const french = await page.evaluate(() => [...document.querySelectorAll('[lang="fr"]')].map((element) => element.tagName));
    assert.deepEqual(french.sort(), ["H1", "TITLE"]);
});

test("the page's icon is data/crane.svg", async (t) => {
    const page = await web.open(t, kAsRead);
    const icon = await page.evaluate(() => document.querySelector('link[rel="icon"]').getAttribute("href"));
    const kSvgAddress = "data:image/svg+xml,";
    assert.ok(icon.startsWith(kSvgAddress), `the icon is at ${icon.slice(0, 40)}`);
    assert.equal(decodeURIComponent(icon.slice(kSvgAddress.length)), kIcon, "the icon is not data/crane.svg");
});

test("at 2 device pixels a CSS pixel, the picture is 260 x 230 and sharp", async (t) => {
    const page = await web.open(t, { pixelRatio: 2 });
    const canvas = await page.evaluate(() => {
        const element = document.getElementById("picture");
        const box = element.getBoundingClientRect();
        return { buffer: [element.width, element.height], shown: [box.width, box.height],
            rendering: getComputedStyle(element).imageRendering, ratio: window.devicePixelRatio };
    });
    assert.equal(canvas.ratio, 2);
    assert.deepEqual(canvas.buffer, [kWidth, kHeight]);
    assert.deepEqual(canvas.shown, [kWidth, kHeight]);
    assert.match(canvas.rendering, /^(pixelated|crisp-edges)$/);
});

test("an empty failure line is not on the page", async (t) => {
    const page = await web.open(t);
    assert.equal(await shownOnThePage(page, "failure"), false, "an empty failure line is on the page");
});

// The picture has a name, and each button is named by the words it
// shows, which a voice-control user says, and names the keys that do the
// same.
test("the picture and each of the six buttons have names for screen readers, the buttons their words and keys",
    async (t) => {
    const page = await web.open(t, kAsRead);
    assert.ok(await page.evaluate(() => document.getElementById("picture").getAttribute("aria-label")),
        "the canvas has no name");
    const buttons = await page.evaluate(() => [...document.querySelectorAll("button")].map((button) =>
        ({ text: button.textContent.trim(), label: button.getAttribute("aria-label"),
            keys: button.getAttribute("aria-keyshortcuts") })));
    assert.equal(buttons.length, 6);
    for (const { text, label, keys } of buttons) {
        assert.match(text, /^\p{L}+ \p{L}+$/u, "a button shows no words");
        assert.ok(label === null || label.startsWith(text), `the button "${text}" is named "${label}"`);
        assert.ok(keys, `the button "${text}" names no keys`);
    }
});

test("the page shows nothing of Emscripten's own page", async (t) => {
    const page = await web.open(t);
    const emscriptenPage = await page.evaluate(() =>
        document.querySelectorAll("#spinner, #status, #progress, #output, textarea, .emscripten").length);
    assert.equal(emscriptenPage, 0, "the page shows Emscripten's logo, spinner or console");
});

test("the first picture is the crane in its first pose, pixel for pixel, with no dialog", async (t) => {
    const page = await web.open(t);
    assertShows(await lastFrame(page), kDefaultPose);
    await assertQuiet(page);
});

// A computer this slow starts in turns, which keep the page answering:
// after SDL's start and the window's, and after the first frame, before
// its check; a fast one takes the last alone.
test(`on a slow computer (the CPU slowed ${kSlowComputer} times) the page keeps answering as it starts`,
    { skip: web.cannot.slowTheCpu }, async (t) => {
    const page = await web.open(t, { cpuSlowdown: kSlowComputer });
    await page.waitUntilSettled("the first frame");
    const turns = await page.evaluate(() => window.craneTest.turns);
    assert.ok(turns >= 3, `the slowed start gave the browser ${turns} turns`);
});

test(`on a slow computer (the CPU slowed ${kSlowComputer} times) the page draws the crane in its first pose, and moves it`,
    { skip: web.cannot.slowTheCpu }, async (t) => {
    const page = await web.open(t, { cpuSlowdown: kSlowComputer });
    await page.waitUntilSettled("the first frame");
    assertShows(await lastFrame(page), kDefaultPose);
    // A press the slow page took long to let go of may repeat.
    await assertUpMovesOn(page, kDefaultPose);
    await assertQuiet(page);
});

// The program notes what SDL listens to while its window opens, in the
// turns a slow computer starts in too, and then lets the page be.
for (const { how, options, skip } of [
    { how: "", options: {}, skip: false },
    { how: ` on a slow computer (the CPU slowed ${kSlowComputer} times)`, options: { cpuSlowdown: kSlowComputer },
        skip: web.cannot.slowTheCpu },
])
    test(`once the crane is drawn${how}, the page listens through the browser's own addEventListener`, { skip },
        async (t) => {
        const page = await web.open(t, options);
        await page.waitUntilSettled("the first frame");
        await assertListensAsTheBrowserDoes(page);
    });

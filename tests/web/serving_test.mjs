// SPDX-License-Identifier: MIT
// The page where a course puts it: saved to disk, served over http (under a
// strict security policy too), come back to with the browser's Back button,
// and held in frames of a host page, one copy or two.
import assert from "node:assert/strict";
import { test } from "node:test";

import { closeAtEnd, framesDrawn, pageUrl, sleep, useBrowser, waitFor } from "./fixture.mjs";
import { assertQuiet, assertShowsAndSays, assertUpMovesOn, assertUpMovesOnInFrame, clickPicture, goBack, holdsSeen,
    kDefaultPose, kHoldMs, poseSpoken, press, readFromTheHost, requestsMade, waitUntilSettled } from "./helpers.mjs";

const web = useBrowser();

// Where the page comes from: its address, and what the server is asked for.
const whereFrom = [
    ["saved to disk", () => pageUrl, null],
    ["served over http", () => web.server.url("/crane.html"), "/crane.html"],
    ["served over http under a strict security policy", () => web.server.url("/crane.html?policy=strict"),
        "/crane.html?policy=strict"],
];
for (const [where, url, served] of whereFrom)
    test(`the page ${where} draws and moves, says nothing on the console and asks for nothing but itself`, async (t) => {
        web.server.requests.length = 0;
        const opened = await web.open(t, { url: url() });
        const { page } = opened;
        await assertUpMovesOn(page, kDefaultPose);
        // A browser asks for a page's icon once the page has loaded.
        await sleep(kHoldMs);
        assert.deepEqual(await page.evaluate(() => window.craneTest.refused), [], "the security policy refused these");
        await assertQuiet(opened);
        assert.deepEqual((await requestsMade(opened)).filter((request) => request !== url()), [],
            "the page asked for these");
        // A page from disk knows of no server.
        if (served) assert.deepEqual(web.server.requests, [served], "the server was asked for these");
    });

// Back from another page, the browser shows the page as it was left
// (from its back/forward cache, which a page that listens for its
// unload may not enter), and the crane goes on from there.
test("back from another page of the course, the page is as it was left, and the crane goes on", async (t) => {
    web.server.pages.set("/elsewhere.html",
        '<!doctype html><title>Elsewhere</title><link rel="icon" href="data:,"><p>Another page of the course');
    closeAtEnd(t, () => web.server.pages.delete("/elsewhere.html"));
    const opened = await web.open(t, { url: web.server.url("/crane.html") });
    const { page } = opened;
    const left = await assertUpMovesOn(page, kDefaultPose);
    await page.goto(web.server.url("/elsewhere.html"));
    await goBack(page);
    await waitFor(page, () => document.getElementById("pose")?.textContent, "the page to be back");
    assert.ok(await page.evaluate(() => window.craneTest?.keptByTheBrowser),
        "the browser loaded the page again instead of keeping it in its back/forward cache");
    await assertShowsAndSays(page, [left]);
    await assertUpMovesOn(page, left);
    await assertQuiet(opened);
});

const embeddings = [
    ["the same origin", () => ({ src: web.server.url("/crane.html") })],
    ["another origin", () => ({ src: web.server.otherOriginUrl("/crane.html") })],
    ["a sandbox that allows scripts alone", () => ({ src: web.server.url("/crane.html"), sandbox: "allow-scripts" })],
];
for (const [name, frame] of embeddings)
    test(`in a frame from ${name}, a click on the picture gives it the keys, and the arrows scroll nothing`, async (t) => {
        const { page, cranes: [crane], pictures, scrollY } = await web.openHost(t, "/one.html", [frame()]);
        await clickPicture(page, [crane], pictures, 0);
        await assertUpMovesOnInFrame(page, crane);
        await press(page, "ArrowDown", { times: 3, frame: crane });
        assert.equal(await page.evaluate(() => window.scrollY), scrollY, "the arrows scrolled the host page");
        assert.equal(await crane.evaluate(() => window.scrollY), 0, "the arrows scrolled the crane's page");
    });

test("with two copies on one page, the keys reach the one clicked last, and the other draws nothing", async (t) => {
    const crane = { src: web.server.url("/crane.html") };
    const { page, cranes, pictures } = await web.openHost(t, "/two.html", [crane, crane]);
    // The other copy is read from the host page, whose frames WebKit's
    // WebDriver would focus as it went into them.
    const readOnly = [0, 1].map((number) => readFromTheHost(page, `crane${number}`));
    for (const [clicked, other] of [[0, 1], [1, 0]]) {
        await clickPicture(page, cranes, pictures, clicked);
        const otherFrames = await waitUntilSettled(readOnly[other], "the other copy lost the focus");
        const otherPose = await poseSpoken(readOnly[other]);
        await holdsSeen(readOnly[other]);
        await assertUpMovesOnInFrame(page, cranes[clicked]);
        assert.deepEqual(await holdsSeen(readOnly[other]), [], "the other copy saw keys");
        assert.equal(await framesDrawn(readOnly[other]), otherFrames, "the other copy drew frames");
        assert.deepEqual(await poseSpoken(readOnly[other]), otherPose);
    }
});

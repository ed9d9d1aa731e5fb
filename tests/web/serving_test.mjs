// SPDX-License-Identifier: MIT
// The page where a course puts it: saved to disk, served over http (under a
// strict security policy too), come back to with the browser's Back button,
// and held in frames of a host page, one copy or two.
import assert from "node:assert/strict";
import { test } from "node:test";

import { ReadFromTheHost, sleep } from "./crane_page.mjs";
import { closeAtEnd, useBrowser } from "./fixture.mjs";
import { assertQuiet, assertShowsAndSays, assertUpMovesOn, assertUpMovesOnInFrame, holdsSeen, kDefaultPose,
    poseSpoken } from "./helpers.mjs";

const web = useBrowser();

// A browser asks for a page's icon once the page has loaded, within this.
const kIconAskedMs = 500;

// Where the page comes from: its address, and what the server is asked
// for (null: a page from disk knows of no server).
const whereFrom = [
    { where: "saved to disk", url: () => web.pageUrl, served: null },
    { where: "served over http", url: () => web.server.url("/crane.html"), served: "/crane.html" },
    { where: "served over http under a strict security policy", url: () => web.server.url("/crane.html?policy=strict"),
        served: "/crane.html?policy=strict" },
];
for (const { where, url, served } of whereFrom) {
    test(`the page ${where} draws and moves, and says nothing on the console`, async (t) => {
        const page = await web.open(t, { url: url() });
        await assertUpMovesOn(page, kDefaultPose);
        await assertQuiet(page);
    });

    test(`the page ${where} asks for nothing but itself, and its security policy refuses nothing`, async (t) => {
        web.server.requests.length = 0;
        const page = await web.open(t, { url: url() });
        await sleep(kIconAskedMs);
        assert.deepEqual(await page.evaluate(() => window.craneTest.refused), [], "the security policy refused these");
        assert.deepEqual((await page.requestsMade()).filter((request) => request !== url()), [], "the page asked for these");
        if (served) assert.deepEqual(web.server.requests, [served], "the server was asked for these");
    });
}

// Back from another page, the browser shows the page as it was left
// (from its back/forward cache, which a page that listens for its
// unload may not enter), and the crane goes on from there.
test("back from another page of the course, the page is as it was left, and the crane goes on", async (t) => {
    web.server.pages.set("/elsewhere.html",
        '<!doctype html><title>Elsewhere</title><link rel="icon" href="data:,"><p>Another page of the course');
    closeAtEnd(t, () => web.server.pages.delete("/elsewhere.html"));
    const page = await web.open(t, { url: web.server.url("/crane.html") });
    const left = await assertUpMovesOn(page, kDefaultPose);
    await page.goto(web.server.url("/elsewhere.html"));
    await page.back();
    await page.waitFor(() => document.getElementById("pose")?.textContent, "the page to be back");
    assert.ok(await page.evaluate(() => window.craneTest?.keptByTheBrowser),
        "the browser loaded the page again instead of keeping it in its back/forward cache");
    await assertShowsAndSays(page, [left]);
    await assertUpMovesOn(page, left);
    await assertQuiet(page);
});

const embeddings = [
    { name: "the same origin", frame: () => ({ src: web.server.url("/crane.html") }) },
    { name: "another origin", frame: () => ({ src: web.server.otherOriginUrl("/crane.html") }) },
    { name: "a sandbox that allows scripts alone", frame: () => ({ src: web.server.url("/crane.html"), sandbox: "allow-scripts" }) },
];
// The keys reach the crane, not the host page: they move it, and scroll
// neither page.
for (const { name, frame } of embeddings)
    test(`in a frame from ${name}, a click on the picture gives it the keys, and the arrows scroll nothing`, async (t) => {
        const { page, cranes: [crane] } = await web.openHost(t, { path: "/one.html", frames: [frame()] });
        const scrollY = await page.evaluate(() => window.scrollY);
        await crane.clickPictureInFrame();
        await assertUpMovesOnInFrame(crane);
        await crane.press("ArrowDown", { times: 3 });
        assert.equal(await page.evaluate(() => window.scrollY), scrollY, "the arrows scrolled the host page");
        assert.equal(await crane.evaluate(() => window.scrollY), 0, "the arrows scrolled the crane's page");
    });

// With two copies on one page, each clicked, the other copy is read from
// the host page: going into its frame may give it the focus. The copies are
// under the strict policy, which the reads from the host page meet too.
for (const { clicked, other } of [{ clicked: 0, other: 1 }, { clicked: 1, other: 0 }])
    test(`with two copies on one page, the keys reach copy ${clicked} once clicked, and copy ${other} draws nothing`,
        async (t) => {
        const crane = { src: web.server.url("/crane.html?policy=strict") };
        const { page, cranes } = await web.openHost(t, { path: "/two.html", frames: [crane, crane] });
        if (clicked === 1) await cranes[0].clickPictureInFrame();
        const readOnly = new ReadFromTheHost(page, `crane${other}`);
        await cranes[clicked].clickPictureInFrame();
        const otherFrames = await readOnly.waitUntilSettled("the other copy lost the focus");
        const otherPose = await poseSpoken(readOnly);
        await holdsSeen(readOnly);
        await assertUpMovesOnInFrame(cranes[clicked]);
        assert.deepEqual(await holdsSeen(readOnly), [], "the other copy saw keys");
        assert.equal(await readOnly.framesDrawn(), otherFrames, "the other copy drew frames");
        assert.deepEqual(await poseSpoken(readOnly), otherPose);
    });

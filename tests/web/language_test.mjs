// SPDX-License-Identifier: MIT
// The page's language: French or English, from the reader's languages in
// the browser and the page's address, and the crane moved in it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { openPage, pageUrl, useBrowser, webKit } from "./fixture.mjs";
import { assertUpMovesOn, kDefaultPose, kKeysLine, kNoKeysLine } from "./helpers.mjs";

const web = useBrowser();

const kEnglishPage = { firstButton: "Raise boom", keys: [kNoKeysLine, kKeysLine] };
const kFrenchPage = { firstButton: "Lever la flèche",
    keys: ["Cliquez sur l\u2019image pour utiliser les touches fléchées.", "Les touches fléchées déplacent la grue."] };
const kPageIn = { en: kEnglishPage, fr: kFrenchPage };
// The browser's languages, as the reader set them, the first choice first
// (null: the browser's own, English here), and the cases: the page's
// address and the language the page must then be in.
const languageChoices = [
    [null, [["", "en"], ["?lang=fr", "fr"], ["?lang=FR", "fr"], ["?lang=de", "en"], ["?lang=", "en"]]],
    [["fr-FR", "fr", "en-US", "en"], [["", "fr"], ["?lang=en", "en"], ["?lang=xx", "fr"]]],
    [["de-DE", "fr", "en"], [["", "fr"]], webKit && "WebKitGTK gives its pages only the reader's first language"],
    [["en-GB", "fr-FR"], [["", "en"], ["?lang=fr", "fr"]]],
];
for (const [languages, cases, skipped] of languageChoices)
    test(`a reader whose browser asks for ${languages ? languages.join(", ") : "its own languages"} gets the page in ` +
        `${cases.map(([query, language]) => `${language} with ${query || "no lang"}`).join(", ")} in the address`,
    { skip: skipped }, async (t) => {
        const reader = languages ? await web.launch(t, { languages }) : web.browser;
        for (const [query, language] of cases) {
            const opened = await openPage(t, reader, { url: pageUrl + query });
            const { page } = opened;
            const shown = await page.evaluate(() => ({ lang: document.documentElement.lang,
                heading: document.querySelector("h1").textContent, headingLang: document.querySelector("h1").lang,
                button: document.querySelector("button").textContent, keys: document.getElementById("keys").textContent }));
            const where = `${languages ?? "its own languages"}, "${query}"`;
            assert.equal(shown.lang, language, `<html lang> with ${where}`);
            assert.equal(shown.heading, "Exercice : une grue", `the title with ${where}`);
            assert.equal(shown.headingLang, "fr", `the title's language with ${where}`);
            assert.equal(await page.title(), "Exercice : une grue");
            assert.equal(shown.button, kPageIn[language].firstButton, `the first button with ${where}`);
            assert.ok(kPageIn[language].keys.includes(shown.keys), `the line about the keys with ${where}: "${shown.keys}"`);
            await assertUpMovesOn(page, kDefaultPose);
            await opened.close();
        }
    });

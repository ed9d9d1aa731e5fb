// SPDX-License-Identifier: MIT
// The page's language: French or English, from the reader's languages in
// the browser and the page's address, and the crane moved in it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { useBrowser } from "./fixture.mjs";
import { assertUpMovesOn, kDefaultPose, kKeysLine, kNoKeysLine } from "./helpers.mjs";

const web = useBrowser();

const kEnglishPage = { firstButton: "Raise boom", keys: [kNoKeysLine, kKeysLine] };
const kFrenchPage = { firstButton: "Lever la flèche",
    keys: ["Cliquez sur l\u2019image pour utiliser les touches fléchées.", "Les touches fléchées déplacent la grue."] };
const kPageIn = { en: kEnglishPage, fr: kFrenchPage };
// The browser's languages, as the reader set them, the first choice first
// (null: the browser's own, English here), the page's address and the
// language the page must then be in; `severalLanguages`: the choice rests
// on a language after the reader's first.
const languageChoices = [
    { languages: null, query: "", language: "en" },
    { languages: null, query: "?lang=fr", language: "fr" },
    { languages: null, query: "?lang=FR", language: "fr" },
    { languages: null, query: "?lang=de", language: "en" },
    { languages: null, query: "?lang=", language: "en" },
    { languages: ["fr-FR", "fr", "en-US", "en"], query: "", language: "fr" },
    { languages: ["fr-FR", "fr", "en-US", "en"], query: "?lang=en", language: "en" },
    { languages: ["fr-FR", "fr", "en-US", "en"], query: "?lang=xx", language: "fr" },
    { languages: ["de-DE", "fr", "en"], query: "", language: "fr", severalLanguages: true },
    { languages: ["en-GB", "fr-FR"], query: "", language: "en" },
    { languages: ["en-GB", "fr-FR"], query: "?lang=fr", language: "fr" },
];
for (const { languages, query, language, severalLanguages } of languageChoices)
    test(`a reader whose browser asks for ${languages ? languages.join(", ") : "its own languages"} gets the page in ` +
        `${language} with ${query || "no lang"} in the address`,
    { skip: severalLanguages && web.cannot.giveSeveralLanguages }, async (t) => {
        const page = await web.open(t, { url: web.pageUrl + query, languages });
        const shown = await page.evaluate(() => ({ lang: document.documentElement.lang,
            heading: document.querySelector("h1").textContent, headingLang: document.querySelector("h1").lang,
            button: document.querySelector("button").textContent, keys: document.getElementById("keys").textContent }));
        assert.equal(shown.lang, language, "<html lang>");
        assert.equal(shown.heading, "Exercice : une grue", "the title");
        assert.equal(shown.headingLang, "fr", "the title's language");
        assert.equal(await page.title(), "Exercice : une grue");
        assert.equal(shown.button, kPageIn[language].firstButton, "the first button");
        assert.ok(kPageIn[language].keys.includes(shown.keys), `the line about the keys: "${shown.keys}"`);
        await assertUpMovesOn(page, kDefaultPose);
    });

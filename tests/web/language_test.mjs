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

// The French page's words, as the page has them for French readers: its
// names for assistive technology, each by what it names.
const kFrenchNames = {
    picture: "Une grue\u00a0: un socle, une flèche, une fléchette et un câble qui porte une charge carrée",
    buttons: "Commandes de la grue",
    eachButton: ["Lever la flèche", "Raccourcir le câble", "Baisser la flèche", "Fléchette à gauche",
        "Allonger le câble", "Fléchette à droite"],
    table: "Touches (une touche ou un bouton maintenu se répète)",
};
// Every word it shows but its lines (below), in the page's order: the
// title, the buttons, the table of keys (its caption, its column heads and
// each row's key, modifiers, effect and limit) and the note under it.
const kFrenchWordsShown = [
    "Exercice : une grue",
    ...kFrenchNames.eachButton,
    kFrenchNames.table,
    "Touche", "Effet", "Limite",
    "Haut", "(avec ou sans modificateur)", "raccourcit le câble de 1\u00a0pixel", "pas moins de 10",
    "Bas", "(avec ou sans modificateur)", "allonge le câble de 1\u00a0pixel", "pas plus de 100",
    "Gauche", "(sans Maj gauche)", "tourne la fléchette de 1° dans le sens antihoraire", "pas plus de +90°",
    "Droite", "(sans Maj gauche)", "tourne la fléchette de 1° dans le sens horaire", "pas moins de \u221290°",
    "Gauche", "(Maj gauche enfoncée)", "lève la flèche de 1° (sens antihoraire)", "pas plus de 90°",
    "Droite", "(Maj gauche enfoncée)", "baisse la flèche de 1° (sens horaire)", "pas moins de 10°",
    "Seule la touche Maj de gauche choisit la flèche\u202f; Maj de droite, Ctrl, Alt et Verr. Maj sont sans effet.",
];
const kFrenchDescription = "Un exercice de dessin\u00a0: une grue de pièces articulées, dessinée avec OpenGL, que " +
    "l\u2019on déplace avec les touches fléchées ou les boutons.";

test("on the French page, every name for assistive technology is in French", async (t) => {
    const page = await web.open(t, { language: "fr", firstFrame: false });
    const names = await page.evaluate(() => ({
        picture: document.getElementById("picture").getAttribute("aria-label"),
        buttons: document.getElementById("buttons").getAttribute("aria-label"),
        eachButton: [...document.querySelectorAll("button")].map((button) =>
            button.getAttribute("aria-label") ?? button.textContent.trim()),
        table: document.querySelector("table").caption.textContent,
    }));
    assert.deepEqual(names, kFrenchNames);
});

// Each element's own words, the lines that change as the page runs aside;
// the spaces of the markup as one, no-break spaces kept.
test("on the French page, every word shown is in French", async (t) => {
    const page = await web.open(t, { language: "fr", firstFrame: false });
    const shown = await page.evaluate(() => [...document.querySelectorAll("main *:not(#keys, #pose, #failure)")]
        .map((element) => [...element.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE)
            .map((node) => node.textContent).join("").replace(/[ \t\r\n]+/g, " ").trim())
        .filter((words) => words));
    assert.deepEqual(shown, kFrenchWordsShown);
});

test("the French page describes itself in French", async (t) => {
    const page = await web.open(t, { language: "fr", firstFrame: false });
    assert.equal(await page.evaluate(() => document.querySelector('meta[name="description"]').content),
        kFrenchDescription);
});

test("on the French page, a click on the picture gives it the keys, and the line says so in French",
    { skip: web.cannot.focusTheWindow }, async (t) => {
    const page = await web.open(t, { language: "fr" });
    await page.click("#picture");
    await page.waitFor((line) => document.getElementById("keys").textContent === line,
        "the French line that the crane has the keys", kFrenchPage.keys[1]);
});

test("on the French page, before it has the keys, the line says so in French", async (t) => {
    const page = await web.open(t, { language: "fr" });
    await page.evaluate(() => window.dispatchEvent(new FocusEvent("blur")));
    assert.equal(await page.evaluate(() => document.getElementById("keys").textContent), kFrenchPage.keys[0]);
});

// SPDX-License-Identifier: MIT
// A check run's report as one HTML page, in French or English, that opens
// from disk and asks for nothing else: the pictures compared are in it as
// PNG data, the frames against time as SVG drawings with their tables.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "checks.h"

enum class Language { English, French };

// "en" or "fr"; nothing for another name.
std::optional<Language> languageNamed(const std::string& name);
// The locale's: LC_ALL, else LC_MESSAGES, else LANG, the first one set;
// French where it starts with "fr", else English.
Language languageOfTheLocale();

// The pieces the class's page shares with a student's: the outcome as a
// word, in a span whose class colours it (never colour alone); the
// stylesheet; a table, up to its caption's text, in a box that scrolls
// sideways where the page is too narrow for it, and its end.
std::string outcomeMarkup(Outcome outcome, Language language);
const char* reportStyle();
std::string tableStart(const std::string& id);
extern const char kTableEnd[];

void writeHtmlReport(std::ostream& out, const std::string& program, const CheckRun& run, Language language);

// A picture as a PNG file's bytes, top row first; nothing for an empty one.
std::string pngOf(const Image& image);
std::string base64(const std::string& bytes);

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

void writeHtmlReport(std::ostream& out, const std::string& program, const CheckRun& run, Language language);

// A picture as a PNG file's bytes, top row first; nothing for an empty one.
std::string pngOf(const Image& image);
std::string base64(const std::string& bytes);

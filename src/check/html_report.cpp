// SPDX-License-Identifier: MIT
#include "html_report.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "report.h"

namespace {

// How the difference picture marks a pixel: one that differs from the
// model, an edge where either colour is allowed; the rest is the captured
// picture dimmed.
constexpr Rgb kDiffersRgb{255, 0, 255};
constexpr Rgb kEdgeRgb{128, 128, 128};
// Each channel of a matching pixel is divided by this in whole numbers: 255 becomes 63, and
// anything below 4 becomes 0.
constexpr int kDimming = 4;
// The differing pixels an alternative text names.
constexpr int kPixelsNamed = 3;

// The plot of frames against time, in the SVG's own units.
constexpr double kPlotWidth = 640, kPlotHeight = 150;
// Time 0 falls on the left bound and the rounded end of the axis on the right one. The margins
// leave room for the tick labels, which are centred on their ticks and so reach past both ends.
constexpr double kPlotLeft = 20, kPlotRight = 610;
// y grows downwards in SVG. Event lines run from 22 to 100 and frame strokes from 50 to 100, so
// the two differ in length as well as in colour.
constexpr double kEventTop = 22, kFrameTop = 50, kAxisY = 100;

// Rounds to the nearest whole number, halves away from zero: 2.5 gives "3".
std::string number(double value) { return std::to_string(std::lround(value)); }

// A negative angle is negated before it is printed, or its hyphen would follow the typographic
// minus: -45 gives the minus, 45 and the degree sign.
std::string signedAngle(int degrees) {
    // A minus sign, as type sets it.
    return (degrees < 0 ? "\u2212" + std::to_string(-degrees) : std::to_string(degrees)) + "\u00b0";
}

struct Difference {
    // Has the size of the captured picture, since it starts as a copy of it.
    Image picture;  // marked as the constants above say
    int differing = 0;
    // Holds kPixelsNamed entries at most, while `differing` counts them all. They come in scan
    // order: row 0 first, which is the bottom one, and from left to right within a row.
    std::vector<std::pair<int, int>> first;  // the first few, in window coordinates
};

// The model's picture of `pose`, its edges grey.
Image expectedPicture(const CranePose& pose) {
    // The cast comes first so that the product is computed in std::size_t, not in int.
    Image image{kFrameWidth, kFrameHeight, std::vector<Rgb>(static_cast<std::size_t>(kFrameWidth) * kFrameHeight)};
    // The model is asked for the colour at each pixel's centre, hence the added halves. It gives
    // no colour at an edge, and grey takes its place. differenceOf() samples the same points, so
    // the two pictures agree on where the edges are.
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            image.at(x, y) = expectedColourAt(pose, x + 0.5, y + 0.5).value_or(kEdgeRgb);
    return image;
}

// As mismatches() compares them: each pixel off its edges, exactly.
Difference differenceOf(const CranePose& pose, const Image& seen) {
    // The marks go into a copy, and `seen` is only read, so a pixel already marked cannot affect a
    // later comparison.
    Difference difference{seen, 0, {}};
    for (int y = 0; y < seen.height; ++y)
        for (int x = 0; x < seen.width; ++x) {
            Rgb& marked = difference.picture.at(x, y);
            const std::optional<Rgb> expected = expectedColourAt(pose, x + 0.5, y + 0.5);
            // The edge is ruled out first: without an expected colour there is nothing to compare,
            // and the pixel does not count as differing whatever was captured there.
            if (!expected) {
                marked = kEdgeRgb;
            } else if (!(*expected == seen.at(x, y))) {
                marked = kDiffersRgb;
                // The increment comes before the test, so every differing pixel is counted but
                // only the first three are kept by position.
                if (++difference.differing <= kPixelsNamed) difference.first.emplace_back(x, y);
            } else {
                // `marked` still holds the captured colour here. The casts are needed because
                // dividing a std::uint8_t gives an int, which braces refuse to narrow.
                marked = {static_cast<std::uint8_t>(marked.red / kDimming),
                          static_cast<std::uint8_t>(marked.green / kDimming),
                          static_cast<std::uint8_t>(marked.blue / kDimming)};
            }
        }
    return difference;
}

// Writes one report straight to the stream, piece by piece. write() sets the order; the members
// that return strings give text for the current language, and the others write their own elements,
// closing what they open.
class Page {
public:
    // The stream is kept by reference and must outlive the page. The language is reduced to a
    // flag, so anything other than French is written in English.
    Page(std::ostream& out, Language language) : out_(out), french_(language == Language::French) {}

    void write(const std::string& program, const CheckRun& run);

private:
    // The page's own words, English and French side by side.
    const char* t(const char* english, const char* french) const { return french_ ? french : english; }
    // Text the checks wrote, which is English: marked so on a French page.
    std::string checksOwn(const std::string& text) const {
        // The text goes through markupText() in both languages; only the span around it differs.
        // The result is markup and must not be passed through markupText() again.
        return french_ ? "<span lang=\"en\">" + markupText(text) + "</span>" : markupText(text);
    }
    std::string outcomeMark(Outcome outcome) const {
        return outcomeMarkup(outcome, french_ ? Language::French : Language::English);
    }
    std::string asks(const std::string& id) const;
    std::string poseText(const CranePose& pose) const;
    std::string counted(int n, const char* english, const char* englishPlural, const char* french,
                        const char* frenchPlural) const;
    void summary(const CheckRun& run);
    void section(const Verdict& verdict);
    void pictures(const Verdict& verdict, const PictureEvidence& evidence);
    void figure(const Image& picture, const std::string& caption, const std::string& alternative);
    void plot(const Verdict& verdict, const FrameEvidence& evidence);

    std::ostream& out_;
    bool french_;
};

// Returns markup, ready to be written. The French texts are returned as they stand, so a text
// added to the table must already be valid markup, while the English ones go through markupText().
std::string Page::asks(const std::string& id) const {
    if (!french_) return markupText(whatItAsks(id));
    // Built on the first French call and kept afterwards. The keys must equal the ids the verdicts
    // carry.
    static const std::pair<const char*, const char*> french[] = {
        {"starts", "une seule fenêtre s’ouvre"},
        {"caption", "la fenêtre a pour titre «\u00a0Exercice : une grue\u00a0»"},
        {"size", "la fenêtre mesure 260 × 230 pixels"},
        {"fixed-size", "la fenêtre ne peut pas être redimensionnée"},
        {"first-frame", "la première pose de la grue est dessinée avant toute action de l’utilisateur"},
        {"keys",
         "chaque touche fléchée déplace son articulation d’un pas dans le bon sens\u202f; seule la touche Maj de "
         "gauche choisit la flèche"},
        {"limits", "aucune des six limites n’est dépassée"},
        {"repeat", "une touche maintenue se répète après 10 ms, puis toutes les 10 ms"},
        {"redraw", "exactement une image après chaque événement qui n’est pas une demande de fermeture"},
        {"idle", "une fenêtre inactive ne dessine rien et n’utilise presque pas le processeur"},
        {"close", "fermer la fenêtre termine le programme avec le code 0, sans plus rien dessiner"},
        {"arguments", "les arguments ne changent rien"},
        {"quiet", "une exécution normale n’affiche rien"},
        {"no-files", "le programme ne crée ni ne modifie aucun fichier"},
    };
    for (const auto& [checkId, text] : french)
        if (id == checkId) return text;
    // An id without a French text falls back to the English one, marked as English, so a new check
    // still gets a description.
    return checksOwn(whatItAsks(id));
}

// The result is written both directly into a paragraph and through figure(), which applies
// markupText(). It must therefore stay free of characters that have a meaning in markup.
std::string Page::poseText(const CranePose& pose) const {
    // The first piece is made a std::string because two plain character pointers cannot be added.
    // A pose of 45, -30 and 40 reads "boom 45°, jib −30°, cable 40 pixels".
    return std::string(t("boom ", "flèche ")) + signedAngle(pose.boomAngle) + t(", jib ", ", fléchette ") +
           signedAngle(pose.jibAngle) + t(", cable ", ", câble ") + std::to_string(pose.cableLength) +
           t(" pixels", "\u00a0pixels");
}

// French takes the singular for 0 and 1, English for 1 alone.
std::string Page::counted(int n, const char* english, const char* englishPlural, const char* french,
                          const char* frenchPlural) const {
    // Zero is where the languages part: "0 checks", but "0 vérification".
    const bool plural = french_ ? n > 1 : n != 1;
    return std::to_string(n) + " " + (plural ? t(englishPlural, frenchPlural) : t(english, french));
}

// Writes the whole document in reading order: head and styles, the program and its libraries, the
// summary table, then a section for each verdict. Text from outside the page, such as the
// program's name, goes through markupText() wherever it is written.
void Page::write(const std::string& program, const CheckRun& run) {
    const std::string title = t("crane-check report", "Rapport de crane-check");
    out_ << "<!DOCTYPE html>\n<html lang=\"" << t("en", "fr") << "\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" << title
         << t(": ", "\u00a0: ") << markupText(program) << "</title>\n"
         << "<style>\n"
         << reportStyle() << "</style>\n</head>\n<body>\n<main>\n<h1>" << title << "</h1>\n<p>"
         << t("Program: ", "Programme\u00a0: ") << "<code>" << markupText(program) << "</code></p>\n";
    if (!run.ranWith.empty()) {
        out_ << "<p>" << t("Libraries it loaded:", "Bibliothèques qu’il a chargées\u00a0:");
        for (const std::string& library : run.ranWith) out_ << " <code>" << markupText(library) << "</code>";
        out_ << "</p>\n";
    }
    summary(run);
    const auto isPassed = [](const Verdict& verdict) { return verdict.outcome == Outcome::Passed; };
    // Two passes over the same verdicts: first those that did not pass, which takes in both failed
    // and not run, then those that passed. Each verdict lands in exactly one group and keeps its
    // order within it.
    for (const bool passedOnes : {false, true}) {
        // A group without verdicts gets no heading either.
        if (std::none_of(run.verdicts.begin(), run.verdicts.end(),
                         [&](const Verdict& verdict) { return isPassed(verdict) == passedOnes; }))
            continue;
        out_ << "<h2>"
             << (passedOnes ? t("Checks that passed", "Vérifications réussies")
                            : t("Checks that did not pass", "Vérifications non réussies"))
             << "</h2>\n";
        for (const Verdict& verdict : run.verdicts)
            if (isPassed(verdict) == passedOnes) section(verdict);
    }
    out_ << "</main>\n</body>\n</html>\n";
}

void Page::summary(const CheckRun& run) {
    // The cast is there because std::count_if returns a signed difference type, while counted()
    // takes an int.
    const auto count = [&](Outcome outcome) {
        return static_cast<int>(std::count_if(run.verdicts.begin(), run.verdicts.end(),
                                              [&](const Verdict& verdict) { return verdict.outcome == outcome; }));
    };
    // The English participles are given twice because they do not change in the plural, while the
    // French ones do: "1 réussie", "2 réussies".
    out_ << "<h2>" << t("Summary", "Résumé") << "</h2>\n<p>"
         << counted(static_cast<int>(run.verdicts.size()), "check", "checks", "vérification", "vérifications")
         << t(": ", "\u00a0: ") << counted(count(Outcome::Passed), "passed", "passed", "réussie", "réussies") << ", "
         << counted(count(Outcome::Failed), "failed", "failed", "échouée", "échouées") << ", "
         << counted(count(Outcome::NotRun), "not run", "not run", "non exécutée", "non exécutées") << ".</p>\n"
         << tableStart("summary") << t("Each check and its outcome", "Chaque vérification et son résultat")
         << "</caption>\n<thead><tr><th scope=\"col\">" << t("Check", "Vérification") << "</th><th scope=\"col\">"
         << t("What the exercise asks", "Ce que demande l’exercice") << "</th><th scope=\"col\">"
         << t("Outcome", "Résultat") << "</th></tr></thead>\n<tbody>\n";
    // The link target must match the id that section() puts on its element. Both are "check-"
    // followed by the verdict's id through markupText(), so change them together.
    for (const Verdict& verdict : run.verdicts)
        out_ << "<tr><th scope=\"row\"><a href=\"#check-" << markupText(verdict.id) << "\">" << markupText(verdict.id)
             << "</a></th><td>" << asks(verdict.id) << "</td><td>" << outcomeMark(verdict.outcome) << "</td></tr>\n";
    out_ << kTableEnd;
}

void Page::section(const Verdict& verdict) {
    out_ << "<section id=\"check-" << markupText(verdict.id) << "\">\n<h3><code>" << markupText(verdict.id) << "</code>"
         << t(": ", "\u00a0: ") << outcomeMark(verdict.outcome) << "</h3>\n<p>" << asks(verdict.id) << ".</p>\n<p>"
         << (verdict.outcome == Outcome::Passed   ? t("Seen: ", "Constat\u00a0: ")
             : verdict.outcome == Outcome::Failed ? t("Expected and seen: ", "Attendu et obtenu\u00a0: ")
                                                  : t("Not run: ", "Non exécutée\u00a0: "))
         << checksOwn(verdict.said) << "</p>\n";
    if (!verdict.hint.empty()) out_ << "<p>" << t("Hint: ", "Piste\u00a0: ") << checksOwn(verdict.hint) << "</p>\n";
    // The two kinds of evidence are independent: the check of a held key can carry both a picture
    // and frames, and then both are shown.
    if (verdict.evidence.picture) pictures(verdict, *verdict.evidence.picture);
    if (verdict.evidence.frames) plot(verdict, *verdict.evidence.frames);
    out_ << "</section>\n";
}

// Shows up to three figures side by side: expected, captured, difference. The expected one needs
// only the pose, so it is drawn even when nothing was captured. Every way out of this method must
// close the "pictures" box opened at its start.
void Page::pictures(const Verdict& verdict, const PictureEvidence& evidence) {
    const std::string pose = poseText(evidence.expected);
    out_ << "<p>"
         << (verdict.outcome == Outcome::Passed
                 ? t("The last picture compared, ", "La dernière image comparée, ")
                 : t("The picture that did not match, ", "L’image qui ne correspond pas, "))
         << t("against the crane in the pose ", "face à la grue dans la pose ") << pose
         << t(". Grey marks the pieces’ edges, where either colour is allowed.",
              ". Le gris marque les bords des pièces, où l’une ou l’autre couleur est admise.")
         << "</p>\n<div class=\"pictures\">\n";
    figure(expectedPicture(evidence.expected), t("Expected", "Attendu"),
           t("The crane as the model draws it in the pose ", "La grue telle que le modèle la dessine dans la pose ") +
               pose + t(", its pieces’ edges grey.", ", les bords de ses pièces en gris."));
    const Image& seen = evidence.seen;
    // The checks start their evidence with an empty picture, and one that is still empty has no
    // pixels to encode or compare. This path closes the box itself before it returns.
    if (seen.width == 0 || seen.height == 0) {
        out_ << "<p>" << t("No picture of the window could be taken.", "Aucune image de la fenêtre n’a pu être prise.")
             << "</p>\n</div>\n";
        return;
    }
    const std::string size = std::to_string(seen.width) + " × " + std::to_string(seen.height);
    figure(seen, t("Captured", "Obtenu"),
           t("What the window showed, ", "Ce que la fenêtre affichait, ") + size + t(" pixels.", "\u00a0pixels."));
    // differenceOf() compares pixels at equal coordinates against a model of fixed size, so a
    // picture of another size is shown but not compared.
    if (seen.width != kFrameWidth || seen.height != kFrameHeight) {
        out_ << "<p>"
             << t("The window is not of the expected size: no difference is drawn.",
                  "La fenêtre n’a pas la taille attendue\u00a0: aucune différence n’est dessinée.")
             << "</p>\n</div>\n";
        return;
    }
    const Difference difference = differenceOf(evidence.expected, seen);
    std::string alternative;
    if (difference.differing == 0) {
        alternative = t("The captured picture dimmed: no pixel differs from the expected one.",
                        "L’image obtenue assombrie\u00a0: aucun pixel ne diffère de l’image attendue.");
    } else {
        alternative = t("The captured picture dimmed, with the ", "L’image obtenue assombrie, avec les ") +
                      counted(difference.differing, "pixel", "pixels", "pixel", "pixels") +
                      t(" that differ from the expected one in magenta, the first at",
                        " qui diffèrent de l’image attendue en magenta, les premiers en");
        // Lists the positions differenceOf() kept, three at most, as in " (12, 40), (13, 40), (14,
        // 40)", even when the count before them is larger.
        for (std::size_t i = 0; i < difference.first.size(); ++i)
            alternative += std::string(i == 0 ? " " : ", ") + "(" + std::to_string(difference.first[i].first) + ", " +
                           std::to_string(difference.first[i].second) + ")";
        // The origin is named because row 0 of an image is its bottom row, unlike the top-left
        // origin usual for pictures on a page.
        alternative += t(", counted from the bottom left corner; the edges grey.",
                         ", comptés depuis le coin inférieur gauche\u202f; les bords en gris.");
    }
    figure(difference.picture, t("Difference", "Différence"), alternative);
    out_ << "</div>\n";
}

// Caption and alternative are taken as plain text and go through markupText() here, so callers
// must not do so first. The PNG is embedded as a data URI, which keeps the page free of other
// files.
void Page::figure(const Image& picture, const std::string& caption, const std::string& alternative) {
    out_ << "<figure>\n<img src=\"data:image/png;base64," << base64(pngOf(picture)) << "\" width=\"" << picture.width
         << "\" height=\"" << picture.height << "\" alt=\"" << markupText(alternative) << "\">\n<figcaption>"
         << markupText(caption) << "</figcaption>\n</figure>\n";
}

// Draws the frames and events as an SVG, then gives the same events as a table. The events must be
// in order of time, because the count of frames after each one relies on it.
void Page::plot(const Verdict& verdict, const FrameEvidence& evidence) {
    // Starting at 1 keeps the axis from having no length: without events or frames, or with all of
    // them at 0, xOf() would otherwise divide by zero.
    double last = 1;
    for (const double at : evidence.frames) last = std::max(last, at);
    for (const FrameEvidence::Event& event : evidence.events) last = std::max(last, event.at);
    double end = last;
    // Ticks at a round step, some ten over the whole.
    double step = 1;
    for (const double candidate : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000})
        if (end / candidate <= 10) {
            // The candidates rise, so the first that fits is the finest with ten intervals or
            // fewer. For a last time of 437 ms, 20 would give 21.85 intervals and 50 gives 8.74,
            // so the step is 50.
            step = candidate;
            break;
        }
    // Rounded up to a whole number of steps, so that the last tick ends the axis and no mark falls
    // beyond it: 437 with a step of 50 becomes 450.
    end = std::ceil(end / step) * step;
    // Maps time linearly to the plot's width: with an end of 450, a time of 225 lands at 20 + 590
    // / 2 = 315.
    const auto xOf = [&](double at) { return kPlotLeft + (kPlotRight - kPlotLeft) * at / end; };
    // The frames after each event, up to the next.
    std::vector<int> framesAfter(evidence.events.size(), 0);
    int framesBefore = 0;
    // `after` is the number of events sent up to this frame, so the frame belongs to event `after
    // - 1`. With events at 0 and 400, a frame at 10 counts for the first, and one at exactly 400
    // for the second.
    for (const double at : evidence.frames) {
        std::size_t after = 0;
        while (after < evidence.events.size() && evidence.events[after].at <= at) ++after;
        if (after == 0)
            ++framesBefore;
        else
            ++framesAfter[after - 1];
    }

    // The stem of three ids: the drawing adds "-title" and "-desc", and tableStart() adds
    // "-caption", which keeps them apart.
    const std::string id = "plot-" + markupText(verdict.id);
    // Serves as both the drawing's description and the visible caption. It is written without
    // markupText(), which holds as long as it consists only of the page's own words and numbers.
    const std::string summary =
        counted(static_cast<int>(evidence.frames.size()), "frame", "frames", "image dessinée", "images dessinées") +
        t(" in ", " en ") + number(last) + " ms, " +
        counted(static_cast<int>(evidence.events.size()), "event", "events", "événement", "événements") +
        t(" sent; each frame is a short solid stroke, each event a numbered dashed line, numbered as in the table "
          "below.",
          " envoyés\u202f; chaque image est un court trait plein, chaque événement une ligne pointillée numérotée "
          "comme dans le tableau ci-dessous.");
    out_ << "<figure>\n<svg role=\"img\" aria-labelledby=\"" << id << "-title " << id << "-desc\" viewBox=\"0 0 "
         << kPlotWidth << " " << kPlotHeight << "\" width=\"" << kPlotWidth << "\" height=\"" << kPlotHeight
         << "\">\n<title id=\"" << id << "-title\">" << markupText(verdict.id)
         << t(": frames and events against time", "\u00a0: images dessinées et événements au fil du temps")
         << "</title>\n"
         << "<desc id=\"" << id << "-desc\">" << summary << "</desc>\n"
         << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
         << "<line x1=\"" << kPlotLeft << "\" y1=\"" << kAxisY << "\" x2=\"" << kPlotRight << "\" y2=\"" << kAxisY
         << "\" stroke=\"#1a1a1a\"/>\n";
    // `end` is a whole multiple of `step`, so this is a count of intervals. The loop includes both
    // ends and draws one tick more: 450 by 50 gives 9 intervals and 10 ticks.
    const long ticks = std::lround(end / step);
    for (long i = 0; i <= ticks; ++i) {
        const double tick = static_cast<double>(i) * step;
        out_ << "<line x1=\"" << xOf(tick) << "\" y1=\"" << kAxisY << "\" x2=\"" << xOf(tick) << "\" y2=\""
             << kAxisY + 5 << "\" stroke=\"#1a1a1a\"/><text x=\"" << xOf(tick) << "\" y=\"" << kAxisY + 20
             << "\" font-size=\"13\" text-anchor=\"middle\" fill=\"#1a1a1a\">" << number(tick) << "</text>\n";
    }
    out_ << "<text x=\"" << kPlotRight << "\" y=\"" << kAxisY + 42 << "\" font-size=\"13\" text-anchor=\"end\" "
         << "fill=\"#1a1a1a\">" << t("time (ms)", "temps (ms)") << "</text>\n";
    // The number above each line is its index plus one, the same as in the table's first column.
    for (std::size_t i = 0; i < evidence.events.size(); ++i) {
        const double x = xOf(evidence.events[i].at);
        out_ << "<line class=\"event\" x1=\"" << x << "\" y1=\"" << kEventTop << "\" x2=\"" << x << "\" y2=\"" << kAxisY
             << "\" stroke=\"#8a4b00\" stroke-width=\"1.5\" stroke-dasharray=\"4 3\"/><text x=\"" << x << "\" y=\""
             << kEventTop - 6 << "\" font-size=\"13\" text-anchor=\"middle\" fill=\"#8a4b00\">" << i + 1 << "</text>\n";
    }
    // Drawn after the events because SVG paints in document order: where a frame and an event
    // coincide, the frame's solid stroke lies on top.
    for (const double at : evidence.frames)
        out_ << "<line class=\"frame\" x1=\"" << xOf(at) << "\" y1=\"" << kFrameTop << "\" x2=\"" << xOf(at)
             << "\" y2=\"" << kAxisY << "\" stroke=\"#1f4e99\" stroke-width=\"1.5\"/>\n";
    out_ << "</svg>\n<figcaption>" << t("Frames against time: ", "Images dessinées au fil du temps\u00a0: ") << summary
         << "</figcaption>\n</figure>\n";

    // tableStart() leaves the caption open, so its text and closing tag come first here, followed
    // by the head and the rows.
    out_ << tableStart(id) << markupText(verdict.id)
         << t(": the events sent, and the frames seen after each until the next",
              "\u00a0: les événements envoyés, et les images dessinées après chacun jusqu’au suivant")
         << "</caption>\n<thead><tr><th scope=\"col\">" << t("No.", "N°") << "</th><th scope=\"col\">"
         << t("Sent at (ms)", "Envoyé à (ms)") << "</th><th scope=\"col\">" << t("Event", "Événement")
         << "</th><th scope=\"col\">" << t("Frames expected", "Images attendues") << "</th><th scope=\"col\">"
         << t("Frames seen", "Images obtenues") << "</th></tr></thead>\n<tbody>\n";
    for (std::size_t i = 0; i < evidence.events.size(); ++i) {
        const FrameEvidence::Event& event = evidence.events[i];
        // A negative expected number means that the frames after this event are not held to a
        // count. The words then stand in its place, while the number seen is still given.
        out_ << "<tr><th scope=\"row\">" << i + 1 << "</th><td>" << number(event.at) << "</td><td>"
             << checksOwn(event.what) << "</td><td>"
             << (event.framesExpected < 0 ? t("not counted", "non compté") : std::to_string(event.framesExpected))
             << "</td><td>" << framesAfter[i] << "</td></tr>\n";
    }
    out_ << kTableEnd;
    // These frames belong to no event and so to no row of the table; without this line they would
    // appear only in the drawing.
    if (framesBefore > 0)
        out_ << "<p>" << t("Frames before the first event: ", "Images avant le premier événement\u00a0: ")
             << framesBefore << "</p>\n";
}

}  // namespace

// The match is exact, case included: "FR" or "fr_CA" names no language here.
std::optional<Language> languageNamed(const std::string& name) {
    if (name == "en") return Language::English;
    if (name == "fr") return Language::French;
    return std::nullopt;
}

Language languageOfTheLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable set to nothing counts as unset. The first one with a value decides alone,
        // even against French: LC_ALL=C with LANG=fr_CA.UTF-8 gives English. Only two characters
        // are compared, so "fr" and "fr_CA.UTF-8" both match.
        if (value != nullptr && *value != '\0')
            return std::strncmp(value, "fr", 2) == 0 ? Language::French : Language::English;
    }
    return Language::English;
}

// The outcome as a word, coloured by a class: never by colour alone.
std::string outcomeMarkup(Outcome outcome, Language language) {
    const bool french = language == Language::French;
    switch (outcome) {
    case Outcome::Passed:
        return std::string("<span class=\"passed\">") + (french ? "réussi" : "passed") + "</span>";
    case Outcome::Failed:
        return std::string("<span class=\"failed\">") + (french ? "échoué" : "failed") + "</span>";
    // Takes the outcome of a check that was not run, and as the default it also gives the function
    // a result on every path.
    default:
        return std::string("<span class=\"not-run\">") + (french ? "non exécuté" : "not run") + "</span>";
    }
}

// A table, up to its caption's text, in a box that scrolls sideways where
// the page is too narrow for it; the keyboard scrolls it too.
std::string tableStart(const std::string& id) {
    // The id goes into the attributes as it is, so the caller must pass it in markup form and use
    // it for one table only. "summary" gives "summary-caption", which names the scrolling region
    // by its caption.
    return "<div class=\"table\" role=\"region\" tabindex=\"0\" aria-labelledby=\"" + id + "-caption\">\n<table>\n" +
           "<caption id=\"" + id + "-caption\">";
}
// Closes the body, table and box, matching what tableStart() and the caller's rows have opened. A
// namespace constant would be local to this source; the extern declaration in the header is what
// lets others link to it.
const char kTableEnd[] = "</tbody>\n</table>\n</div>\n";

const char* reportStyle() {
    // The class names must match those written elsewhere: the outcomes in outcomeMarkup(), "table"
    // in tableStart() and "pictures" in Page::pictures(). The pixelated rendering keeps single
    // differing pixels sharp when a picture is scaled. The text is a literal, so nobody frees it.
    return "html { color-scheme: light; }\n"
           "body { font-family: sans-serif; line-height: 1.5; color: #1a1a1a; background: #fff;"
           " max-width: 60rem; margin: 0 auto; padding: 0 1rem; }\n"
           "code { overflow-wrap: anywhere; }\n"
           "td, th { overflow-wrap: break-word; }\n"
           "table { border-collapse: collapse; margin: 1rem 0; }\n"
           "caption { text-align: left; font-weight: bold; }\n"
           "th, td { border: 1px solid #767676; padding: 0.25rem 0.5rem; text-align: left; vertical-align: top; }\n"
           ".passed { color: #1b6e20; }\n"
           ".failed { color: #b00020; font-weight: bold; }\n"
           ".not-run { color: #595959; font-style: italic; }\n"
           ".pictures { display: flex; flex-wrap: wrap; gap: 1rem; }\n"
           ".table { overflow-x: auto; }\n"
           "figure { margin: 1rem 0; }\n"
           "img { max-width: 100%; height: auto; image-rendering: pixelated; }\n"
           "svg { width: 100%; max-width: 40rem; height: auto; }\n";
}

void writeHtmlReport(std::ostream& out, const std::string& program, const CheckRun& run, Language language) {
    // The temporary page lives until the end of this statement, so its reference to the stream
    // cannot outlast the call.
    Page(out, language).write(program, run);
}

std::string pngOf(const Image& image) {
    if (image.width <= 0 || image.height <= 0) return {};
    // Top row first, as PNG has it; the image's row 0 is its bottom.
    std::vector<png_byte> rows;
    rows.reserve(static_cast<std::size_t>(image.width) * image.height * 3);
    // Walks the rows from the last to the first, which turns the bottom-up image into the top-down
    // order PNG needs.
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x) {
            const Rgb& pixel = image.at(x, y);
            rows.insert(rows.end(), {pixel.red, pixel.green, pixel.blue});
        }
    // Zeroed as libpng's simplified interface requires: its internal pointer must be null before
    // the first call.
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With no buffer given, this call only works out how many bytes the PNG needs and puts that in
    // `size`. The row stride of 0 says that the rows follow each other without padding.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, nullptr)) return {};
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, rows.data(), 0, nullptr)) return {};
    // The second call sets `size` to the bytes it really wrote, and the string is cut to that so
    // no filler follows the PNG. A failure in either call gives an empty string.
    bytes.resize(size);
    return bytes;
}

std::string base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Every three bytes, or the part of three left at the end, become four characters: 4 bytes
    // give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        // Packs three bytes into 24 bits, with zeros for those missing at the end. The cast to
        // unsigned char matters where char is signed: a byte of 0x80 or more would otherwise
        // extend its sign over the bytes already packed.
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < left ? static_cast<unsigned char>(bytes[i + k]) : 0U);
        // `left` bytes fill `left + 1` digits, and "=" pads the rest. The single byte "M", 0x4D,
        // packs to 0x4D0000, whose first two digits are 19 and 16, and so gives "TQ==".
        for (std::size_t k = 0; k < 4; ++k) text += k <= left ? kDigits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

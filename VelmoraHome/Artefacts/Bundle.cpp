/*
 * Packs a mark's artefacts into one stored zip with a plain-text read-me. BundleExport::archive
 * makes the pieces and the pack, and MarkArtefacts::bundle turns them into entries, drawing the
 * PNG and PDF files as it goes; readMe describes the same two lists, so its folder names and file
 * stems have to match those in bundle. writeFile and saveCopy take a lease on the screen's folder
 * first and hold it until their files are written. The helpers at the top handle text layout and
 * dates.
 */
#include "VelmoraHome/Artefacts/Bundle.h"

#include "VelmoraHome/Artefacts/ArtefactDrawing.h"
#include "VelmoraHome/Artefacts/MarkArtefacts.h"
#include "VelmoraHome/Artefacts/Markup.h"
#include "VelmoraHome/Artefacts/StoredZip.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <cmath>
#include <cstdio>

namespace velmora {

namespace {

const std::string rule(68, '-');

// Changes ASCII letters alone. Bytes of multi-byte UTF-8 characters fall outside a to z and pass
// through, so no character is broken.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The moment's calendar date in UTC, as YYYY-MM-DD.
std::string utcDate(Date moment)
{
    // A time that is not finite counts as 0 and prints 1970-01-01; converting it to an integer
    // below would be undefined.
    const double seconds = std::isfinite(moment.secondsSince1970) ? moment.secondsSince1970 : 0;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    // Floor, not truncation, keeps moments before 1970 on the right day: one second before the
    // epoch is day -1, 1969-12-31, where truncation would give day 0.
    civilFromDays(static_cast<std::int64_t>(std::floor(seconds / 86400.0)), year, month, day);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(year), month, day);
    return text;
}

std::string_view plateLabel(Plate plate)
{
    switch (plate) {
    case Plate::phosphor: return "phosphor on night";
    case Plate::night: return "ink on paper";
    case Plate::amber: return "burnt amber on paper";
    }
    return "";
}

} // namespace

// Fills lines greedily, counting graphemes and not bytes. At width 10, "one two three four" breaks
// after "two", since 7 + 1 + 5 is over 10, and "three four" fills the second line exactly. The
// indent goes before the second and later lines and is not counted in the width, so callers leave
// room for it. A word longer than the width stands whole on its own line, and line breaks in the
// input count as plain spaces.
std::string wrapped(std::string_view text, std::size_t width, std::string_view indent)
{
    std::vector<std::string> lines;
    std::string current;
    std::size_t currentLength = 0;
    // ASCII white space only, whatever the locale. A no-break space therefore stays inside its
    // word.
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) ++i;
        std::size_t end = i;
        while (end < text.size() && !isSpace(text[end])) ++end;
        // Reached when the text ends in white space; without it an empty word would be added.
        if (end == i) break;
        const std::string_view word = text.substr(i, end - i);
        const std::size_t length = graphemeCount(word);
        if (current.empty()) {
            current = word;
            currentLength = length;
        } else if (currentLength + 1 + length > width) {
            // `current` is moved from here and assigned again at once, so its emptied state is not
            // read.
            lines.push_back(std::move(current));
            current = word;
            currentLength = length;
        } else {
            current += ' ';
            current += word;
            currentLength += 1 + length;
        }
        i = end;
    }
    if (!current.empty()) lines.push_back(std::move(current));
    std::string out;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        if (n > 0) {
            out += '\n';
            out += indent;
        }
        out += lines[n];
    }
    return out;
}

namespace MarkArtefacts {

std::string readMe(const ArtefactMark& mark, const std::vector<Artefact>& pieces, const std::vector<Artefact>& pack,
                   Date moment)
{
    std::vector<std::string> lines = {
        "YOUR MARK, AS FILES",
        "",
        "Mark  " + groupedInFours(mark.locator),
        "Made  " + utcDate(moment),
        "",
        "Everything here was made on your device from your mark. Nothing in this",
        "folder says anything about you: the code identifies you the way a phone",
        "number does, and answers no question on its own.",
        "",
        "Print the PDF. Edit the SVG. The PNG is the same thing as a picture, for",
        "anywhere a picture is what is wanted.",
        "",
        "Laid out and ready to print:  to-print/",
        "The mark with nothing round it:  the-mark/",
        "",
        rule,
        "",
    };
    for (const Artefact& a : pieces) {
        lines.push_back(upper(a.title));
        // Paths are relative to the archive's root folder. The PDF is named under the same
        // condition on which bundle draws one.
        lines.push_back("  to-print/" + ArtefactFiles::stem(a.filename) + ".svg  and  .png" +
                        (a.kind == Artefact::Kind::print ? "  and  .pdf" : ""));
        lines.push_back("  " + wrapped(a.note, 64, "  "));
        // The label "  How close: " is 13 characters long, which is why later lines are indented
        // by 13: they line up under the first word of the advice.
        if (a.reads) lines.push_back("  How close: " + wrapped(a.reads->plain, 56, std::string(13, ' ')));
        else lines.push_back("  How close: not scannable. It says who, and a machine reads nothing from it.");
        lines.push_back("");
    }
    if (!pack.empty()) {
        lines.push_back(rule);
        for (const char* text : {"", "THE MARK ON ITS OWN", "",
                                 "The same geometry with no layout around it, for anywhere these files do",
                                 "not fit.", ""}) {
            lines.push_back(text);
        }
        for (const Artefact& a : pack) {
            lines.push_back("  the-mark/" + ArtefactFiles::stem(a.filename) + ".svg  and  .png");
            lines.push_back("  " + wrapped(a.note, 64, "  "));
            lines.push_back("");
        }
    }
    // The elements are std::string because one of them is put together at run time; the smallest
    // width comes from Reach::floorMM, so the sentence follows that constant.
    for (const std::string& text : {
             rule,
             std::string(),
             std::string("WHAT MAKES A SCAN FAIL"),
             std::string(),
             std::string("The border of clear paper around a scannable card is not white space, it"),
             std::string("is part of the card. A reader finds the card by four small marks at its"),
             std::string("corners and gives up if anything crowds them. So do not crop into it, do"),
             std::string("not print a line of text across it, and do not lay it over a photograph."),
             std::string(),
             std::string("Everything else is ordinary: even light, no glare, hold still."),
             std::string(),
             "A scannable card smaller than " + std::to_string(Reach::floorMM) + " mm across cannot be read at any",
             std::string("distance a phone will focus at. This app will not make you one."),
             std::string(),
             rule,
             std::string(),
             std::string("THE COLOURS"),
             std::string(),
         }) {
        lines.push_back(text);
    }
    for (const Plate plate : {Plate::phosphor, Plate::night, Plate::amber}) {
        std::string label(plateLabel(plate));
        // Pads the label so that the colours line up. The longest label has 20 characters; one of
        // more than 24 would be cut here.
        label.resize(24, ' ');
        // The colours come from the functions the drawings use, so the list cannot drift from the
        // files.
        lines.push_back("  " + label + " " + inkColour(plate) + " on " + groundColour(plate) + "   (" +
                        std::string(rawValue(plate)) + ")");
    }
    for (const char* text : {"", "Clear paper around a scannable card: 15% of its own width and",
                             "height, on every side, in the same color as the card sits on.", ""}) {
        lines.push_back(text);
    }
    std::string out;
    for (const std::string& text : lines) {
        out += text;
        out += '\n';
    }
    return out;
}

Bytes bundle(const ArtefactMark& mark, const std::vector<Artefact>& pieces, const std::vector<Artefact>& pack,
             Date moment)
{
    // Part of every entry's name, so the archive unpacks into a single folder. It matches the
    // zip's own name from BundleExport::fileName, less the extension.
    const std::string root = "velmora-" + mark.locator;
    std::vector<StoredZip::Entry> entries;
    entries.push_back({root + "/read-me.txt", bytesOf(readMe(mark, pieces, pack, moment))});
    for (const Artefact& a : pieces) {
        const std::string base = root + "/to-print/";
        entries.push_back({base + a.filename, bytesOf(a.svg)});
        // The drawing calls may return no value; that picture is then left out and the SVG stays
        // in the archive.
        if (auto png = ArtefactDrawing::pngData(a)) entries.push_back({base + ArtefactFiles::stem(a.filename) + ".png", std::move(*png)});
        if (a.kind == Artefact::Kind::print) {
            if (auto pdf = ArtefactDrawing::pdfData(a)) {
                entries.push_back({base + ArtefactFiles::stem(a.filename) + ".pdf", std::move(*pdf)});
            }
        }
    }
    // Pack pieces get an SVG and a PNG but no PDF, whatever their kind, as the read-me says of
    // them.
    for (const Artefact& a : pack) {
        const std::string base = root + "/the-mark/";
        entries.push_back({base + a.filename, bytesOf(a.svg)});
        if (auto png = ArtefactDrawing::pngData(a)) entries.push_back({base + ArtefactFiles::stem(a.filename) + ".png", std::move(*png)});
    }
    return StoredZip::archive(entries, moment);
}

} // namespace MarkArtefacts

std::string BundleExport::fileName() const { return "velmora-" + mark.locator + ".zip"; }

// Makes everything anew on each call. The clock is read once, so the date in the read-me and the
// time given to the zip come from the same moment.
Bytes BundleExport::archive(const Clock& clock) const
{
    const MarkArtefacts::Made made = MarkArtefacts::make(mark, name, line);
    const std::vector<Artefact> pack = MarkArtefacts::pack(mark);
    return MarkArtefacts::bundle(mark, made.items, pack, clock.now());
}

std::filesystem::path BundleExport::writeFile(const Clock& clock) const
{
    // Taken before any drawing, so an export after the screen has closed throws
    // ArtefactFolderClosed without doing the work. The variable is not used again, but its
    // lifetime holds off removal of the folder until the write is done.
    const ArtefactFolder::Lease lease = folder.lease();
    return folder.write(fileName(), archive(clock));
}

void BundleExport::saveCopy(const std::filesystem::path& destination, const Clock& clock) const
{
    const ArtefactFolder::Lease lease = folder.lease();
    // Built once and written twice, so both files hold the same bytes; a second call to archive
    // could carry a later time. If the write to the folder throws, `destination` has not been
    // touched.
    const Bytes bytes = archive(clock);
    folder.write(fileName(), bytes);
    AtomicFile::write(destination, bytes);
}

} // namespace velmora

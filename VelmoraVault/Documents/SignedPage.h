#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct ScanCardRecord;
struct SignedDocument;

// The signed page: a copy of the signed PDF with every page redrawn as it was
// (text stays text) and a stamp added, either in the empty space at the foot
// of the last page or on one added page. The stamp is the signer's scan card,
// under it a line with the document code and the signing time, and a footer
// that says where to check it. All functions are pure unless they say
// otherwise and may run on any thread.
//
// Positions are PDF points with the origin at the page's top-left corner and
// y growing downward.
namespace SignedPage {

// Every way the signed page cannot be made.
class Failure : public Error {
public:
    Failure() : Error("The PDF could not be opened to make the signed page.") {}
};

// Width of the drawn card, and of the text block under it (5 inches).
inline constexpr double cardWidth = 360;
// Smallest margin beside the stamp.
inline constexpr double smallestMargin = 36;
// Space above the card inside a blank band, and between card and line.
inline constexpr double cardGap = 28.8;
// Space kept below the stamp inside a blank band.
inline constexpr double bandFoot = 7.2;
// Smallest gap between the line and a footer beside it.
inline constexpr double footerGap = 12;
// 2 mm: the drop from the line to a footer under it.
inline constexpr double footerDrop = 5.669291338582678;
// Top of the card on an added page.
inline constexpr double addedPageCardTop = 100.8;
// A grey level below this is ink.
inline constexpr int inkBelow = 200;

// One page drawn in grey, one byte per pixel, one pixel per point, row 0 at
// the top of the page.
struct GreyPage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The smallest column holding ink, when it lies from 36 to 108; else 72
// (also for a page without ink or without a bitmap).
double leftMargin(const GreyPage* page);
// The maximal runs of rows without ink, top to bottom, each as (first row,
// first row after it).
std::vector<std::pair<int, int>> blankBands(const GreyPage* page);
// The row under the lowest row with ink; none without ink or bitmap.
std::optional<int> inkBottom(const GreyPage* page);

// 360 scaled to the card's view box proportions (360 without a four-number
// view box).
double cardHeight(const ScanCardRecord& card);

// The stamp's typeface: the brand monospace font file the application hands
// in (a WOFF or OpenType file); without one, or when it does not load, the
// system's sans-serif face.
struct StampFont {
    std::optional<std::filesystem::path> file;
};

// The texts of the stamp: its first line's three runs (the label, the
// grouped code, the signing time) as they are drawn, that line whole, and
// the footer.
std::array<std::string, 3> stampLineRuns(const SignedDocument& document);
std::string stampLineText(const SignedDocument& document);
std::string footerText();

// Where the stamp goes, as the renderer places it.
struct Stamp {
    // On one added page after the last rather than on the last page.
    bool addedPage = false;
    // Size of the page the stamp is drawn on.
    double pageWidth = 0;
    double pageHeight = 0;
    double x = 0;
    double cardTop = 0;
    double cardHeight = 0;
    double lineTop = 0;
    bool footer = false;
    // The footer shares the line's top, right-aligned to x + 360; else it
    // goes under the line at x.
    bool footerBeside = false;
    double footerX = 0;
    double footerTop = 0;
};

// The stamp's place for this PDF. Throws Failure.
Stamp plan(const Bytes& pdf, const SignedDocument& document, const ScanCardRecord& card,
           const StampFont& font = {});

// The stamped copy: every page redrawn at its own size (a page turned by 90
// or 270 degrees as it shows), the stamp drawn, the document's title and the
// creator "Velmora" written into its information. The pages are those the PDF
// reader gives for the signed text: up to the first that cannot be had. An
// added page has the last page's size, made larger where the stamp needs
// more room. Throws Failure for bytes that do not open as a PDF, a PDF
// without pages, a page that cannot be drawn or an output that cannot be
// made.
Bytes render(const Bytes& pdf, const SignedDocument& document, const ScanCardRecord& card,
             const StampFont& font = {});

// Writes the stamped copy as "<code>.signed.pdf" in this user's cache
// temporary folder, atomically, replacing an earlier file. Throws the file
// system's error.
std::filesystem::path write(const Bytes& stamped, const SignedDocument& document);

// The scan card of this computer's own mark; none when there is no identity
// key or the card cannot be made.
std::optional<ScanCardRecord> ownScanCard();
// The scan card of the mark whose public key is `der` (DER
// SubjectPublicKeyInfo); none when the card cannot be made.
std::optional<ScanCardRecord> scanCard(const Bytes& der);

// A page drawn for display: 8-bit RGB, three bytes per pixel, rows top down.
struct PagePicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

// The last page of a PDF `width` pixels wide, its height in proportion (the
// page as it shows, turned pages swapped), on white; none when the PDF does
// not open, has no pages, or either side comes to 0 or less.
std::optional<PagePicture> lastPagePreview(const Bytes& pdf, int width);

// Whether a PDF's own title is worth showing: not blank, not a file name, not
// "untitled…" or "tmp…", not a hash.
bool isUsableTitle(std::string_view title);

// The PDF's own title when usable (untrimmed); else the first line of the
// first page with one, cut to 60 characters and, where a space lies 30 or
// more characters in, before the last such space; none without any line.
std::optional<std::string> suggestedTitle(const std::optional<std::string>& metadataTitle,
                                          const std::vector<std::string>& pages);

} // namespace SignedPage

} // namespace velmora

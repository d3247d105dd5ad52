// Test fixtures for documents on paper: PDFs drawn with cairo, pages rendered
// back to pixels with poppler, and the wear of a photographed page (a slight
// turn, blur, noise, JPEG, quarter turns), all deterministic for a seed.
#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/text/TextRaster.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::paper {

// DejaVu Sans of Debian's fonts-dejavu-core.
inline const char* const kFontFamily = "DejaVu Sans";

// An A4 PDF with one page per list of lines, each line set in DejaVu Sans of
// `fontSize` points one under another from the top-left margin. The Title is
// written when given; the creation date is fixed, so the same call gives the
// same bytes.
Bytes makePdf(const std::vector<std::vector<std::string>>& pages, const std::optional<std::string>& title = {},
              double fontSize = 12);

// A line of such a PDF set in a family of its own, for writing DejaVu Sans
// has no letters for (such as Thai, in "Noto Sans Thai"). A line that mixes
// writings goes on in `then`: pieces set after it on the same line, each in
// its own family.
struct SetLine {
    std::string text;
    std::string family = kFontFamily;
    std::vector<SetLine> then = {};

    // The whole line's text, its pieces joined as set.
    std::string wholeText() const;
};

// The same PDF as `makePdf`, each line in its own family.
Bytes makePdfInFamilies(const std::vector<std::vector<SetLine>>& pages, double fontSize = 12);

// A one-page PDF that shows a picture and holds no text.
Bytes imageOnlyPdf();

// A line of text placed on a page: its left edge, the top of its 12-point
// box (y growing downward from the page's top) and its text.
struct PlacedLine {
    double x = 72;
    double top = 72;
    std::string text;
    double size = 12;
};

// One page of a hand-written PDF: its media box, its /Rotate and its lines
// (the lines are placed on the unturned page).
struct RawPage {
    double width = 595.28;
    double height = 841.89;
    int rotate = 0;
    std::vector<PlacedLine> lines;
};

// A PDF written byte by byte with Helvetica text, so that page sizes and
// rotations can be chosen freely; an optional Title in its information.
Bytes rawPdf(const std::vector<RawPage>& pages, const std::optional<std::string>& title = {});

// A page of lines 14 points apart from `top`, one per text.
RawPage linesPage(const std::vector<std::string>& texts, double top = 72, double width = 595.28,
                  double height = 841.89);

// One page (0-based) rendered at `dpi`, grey, paper white.
text::GreyImage renderPage(const Bytes& pdf, int page, double dpi);

// How a photographed page differs from a clean render.
struct Wear {
    // Turned clockwise about the centre, paper filling the corners.
    double turnDegrees = 0;
    // Light falling off across the page, before the camera sees it: full at
    // the top-left corner, this fraction darker at the bottom-right one.
    double shade = 0;
    // Gaussian blur, sigma in pixels.
    double blurSigma = 0;
    // Gaussian noise, sigma in grey levels.
    double noise = 0;
    // A JPEG round trip at this quality when above 0.
    int jpegQuality = 0;
    // Quarter turns counter-clockwise, as a camera held sideways stores it.
    int quarterTurns = 0;
    std::uint32_t seed = 1;
};
text::GreyImage worn(const text::GreyImage& page, const Wear& wear);

} // namespace velmora::paper

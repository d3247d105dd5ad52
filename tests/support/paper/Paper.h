// Test fixtures for documents on paper: PDFs drawn with cairo, pages rendered
// back to pixels with poppler, and the wear of a photographed page (a slight
// turn, blur, noise, JPEG, quarter turns), all deterministic for a seed.
#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "tests/support/text/TextRaster.h"

#include <array>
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
// its own family. Each piece may also be inked fainter, set smaller or
// printed out of focus than the page's black type.
struct SetLine {
    std::string text = {};
    std::string family = kFontFamily;
    std::vector<SetLine> then = {};
    // The ink's grey, 0 black to 1 the paper's white: a grey of p % is ink
    // p % of the way from black to white, so the higher, the fainter.
    double grey = 0;
    // The type's size in points; 0 sets it in the page's size. The line
    // keeps the page's line spacing whatever its size.
    double size = 0;
    // Printed out of focus, as a smudged copy: a Gaussian blur of this sigma
    // in points over the piece's ink.
    double blur = 0;
    // Where the piece starts, in points from the page's left edge: a cell
    // of a table, its column's left edge. None: right after the piece
    // before it (or at the margin for a line's first piece).
    std::optional<double> at = std::nullopt;

    // The whole line's text, its pieces joined as set.
    std::string wholeText() const;
};

// The same PDF as `makePdf`, each line in its own family.
Bytes makePdfInFamilies(const std::vector<std::vector<SetLine>>& pages, double fontSize = 12);

// A signature-like pen stroke drawn over a printed line: a thick wavy line
// of dark ink across the line's pieces from `fromPiece` on (0: the whole
// line), as a person strikes out what was written there.
struct PenStroke {
    std::size_t line = 0;
    std::size_t fromPiece = 0;
    // The pen's width in points.
    double width = 2.4;
};

// A rubber stamp pressed on a printed page: a thick frame, round or
// rectangular, around rows of bold capitals, in red ink, turned a little.
// Its centre stands on the gap between line `line` and the line under it,
// so that it crosses both, or `below` points under line `line`'s baseline
// when given.
struct Stamp {
    std::size_t line = 0;
    // One row of the stamp each.
    std::vector<std::string> rows;
    // Its centre, in points from the page's left edge.
    double x = 250;
    bool round = false;
    // Turned clockwise.
    double turnDegrees = -8;
    // The rows' type size in points.
    double size = 20;
    std::optional<double> below = std::nullopt;
};

// Words set anywhere on a page at a turn: a note written up the margin,
// "COPY" printed across the body, a few words in a hand.
struct PlacedWords {
    std::string text;
    // Where the words' baseline starts, in points from the page's left and
    // top edges.
    double x = 0;
    double y = 0;
    // Turned counter-clockwise about that start.
    double turnDegrees = 0;
    double size = 12;
    // The ink's grey as for a set line.
    double grey = 0;
    std::string family = kFontFamily;
    // Slanted, in a pen's blue-black ink, as a hand writes.
    bool handwritten = false;
    // In a stamp's red ink.
    bool red = false;
    // Written fast in a joined hand, in pen ink (ASCII words only, drawn
    // byte by byte): each letter leaning far and rising or falling off the
    // line, run into the next by the pen's trail, the last one ending in a
    // swash back under the words.
    bool scrawled = false;
};

// The ring a wet cup leaves: brown, broken where the cup was lifted.
struct Ring {
    // Its centre and radius in points.
    double x = 0;
    double y = 0;
    double radius = 40;
};

// A signature scrawled by hand: loops of pen ink, `width` points long, its
// baseline at (x, y) in points.
struct Scribble {
    double x = 0;
    double y = 0;
    double width = 110;
};

// A picture printed on the page: a shaded scene (sky, sun, hills) in a box,
// its top-left corner at (x, y) in points.
struct Picture {
    double x = 0;
    double y = 0;
    double width = 160;
    double height = 90;
};

// One page as printed, with what was put on it afterwards.
struct PrintedPage {
    std::vector<SetLine> lines;
    std::vector<PenStroke> strokes = {};
    std::vector<Stamp> stamps = {};
    std::vector<PlacedWords> words = {};
    std::vector<Ring> rings = {};
    std::vector<Scribble> scribbles = {};
    std::vector<Picture> pictures = {};
    // The first this many lines set in two columns side by side, the first
    // half of them (rounded up) down the left column and the rest down the
    // right one, a gutter clear between them; their type is made smaller
    // where the widest of them would not fit its column (so a line wider
    // than those signed sets the columns smaller). The lines after
    // them follow at the left margin under both columns, in the page's type.
    // Strokes and stamps follow their lines; words, rings, scribbles and
    // pictures stand where they are placed.
    std::size_t twoColumns = 0;
};

// Where the baseline of a page's line `line` (from 0) stands, in points
// from the page's top edge.
double lineBaseline(std::size_t line, double fontSize = 12);

// The same PDF as `makePdfInFamilies`, with each page's strokes and stamps
// drawn over its lines.
Bytes makePrintedPdf(const std::vector<PrintedPage>& pages, double fontSize = 12);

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

// One page (0-based) rendered at `dpi`, grey, paper white. The last few pages
// rendered are kept: the same page asked for again is a copy of the same
// pixels, not drawn again.
text::GreyImage renderPage(const Bytes& pdf, int page, double dpi);

// The page printed on again: `more`, a render of the same size, laid over
// it, each pixel the darker of the two, as a sheet fed through a printer a
// second time. Throws std::invalid_argument when the sizes differ.
text::GreyImage overprinted(const text::GreyImage& page, const text::GreyImage& more);

// How a photographed page differs from a clean render.
struct Wear {
    // Turned clockwise about the centre: paper fills the corners, or the
    // desk does when the page lies on one.
    double turnDegrees = 0;
    // Photographed lying on a desk darker than the paper, as a phone takes
    // it: the frame this fraction of the page's size larger on every side,
    // the page in the middle of it with its edges and corners in view. 0:
    // the page fills the frame.
    double desk = 0;
    // The camera's slant off looking straight down at the desk, in degrees:
    // the page's far edge shows shorter than its near one, and its lines
    // closer together there.
    double slantDegrees = 0;
    // The far edge: 0 the page's top, 1 its right, 2 its bottom, 3 its left.
    int farEdge = 0;
    // A shadow (the hand, the phone) over the page's left side, this
    // fraction darker, its edge soft.
    double shadow = 0;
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

// Where a page of `w` by `h` pixels worn with `wear` on a desk has its
// corners in the photograph before its quarter turns: top-left, top-right,
// bottom-right, bottom-left of the page, in the frame's pixels (the page's
// corner pixel's outer corner).
struct DeskCorner {
    double x = 0;
    double y = 0;
};
std::array<DeskCorner, 4> deskCorners(int w, int h, const Wear& wear);

} // namespace velmora::paper

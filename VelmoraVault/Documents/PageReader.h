#pragma once

#include "VelmoraVault/Documents/OCRLine.h"
#include "VelmoraVault/Documents/PaperDiff.h"
#include "VelmoraVault/Platform/TextRecogniser/PageFinder.h"
#include "VelmoraVault/Platform/TextRecogniser/TesseractRecogniser.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A page photograph: 32-bit pixels in blue, green, red, alpha order, rows
// packed (the scanner's still layout). Copies share the pixels.
struct PageImage {
    int width = 0;
    int height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bgra;

    // A page cut out of a photograph of it lying on a desk: that
    // photograph, in the same layout, and where the page's corners stand in
    // it, so that a mark too fine to survive being drawn twice can be drawn
    // again from the photograph's own pixels. None for a page read as it
    // was taken.
    struct CutFrom {
        int width = 0;
        int height = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> bgra;
        PageCorners corners;
    };
    std::shared_ptr<const CutFrom> cutFrom = nullptr;

    // The same pixels turned grey, where that was done already (as
    // `uprightGrey` turns them, as stored): a page is turned grey once for
    // finding it, reading it and cutting its lines out. None otherwise.
    std::shared_ptr<const UprightGrey> grey = nullptr;

    // A view for the text recogniser (no pixels when there are none): of
    // the grey pixels where the page holds them, which read as its own.
    TextImage view() const;
};

// Reads a photograph of a printed page into text lines in reading order:
// how look-alike letters are folded, how recognised fragments become lines
// and which ink no line holds. Synchronous and free of shared mutable state;
// a whole-page read takes seconds, so callers run it on a worker of their
// own.
namespace PageReader {

// The whole page as the recogniser reads it whole: its quarter turn and tilt
// found first, each line read in the model of its own writing. Every piece
// of ink no line of text holds is gathered with its neighbours into a mark,
// a line with no text and `graphic` set, in reading order among the text
// rows; a line in writing no model here reads is one with no text and its
// writing named. A page that cannot be read gives no lines. Never fails.
std::vector<OCRLine> read(const TextImage& image, const TextRecogniser& recogniser = TesseractRecogniser::shared());

// The same page read for a check against `signedText`, the signed record's
// text this computer holds: the recogniser is told the writings of its
// letters, the one holding the most first (`signedWritings`), and may read
// the page first as that text is written. The page may be in any writing
// all the same: one that does not read so is read as `read` reads it.
// `readElsewhere` are lines of the same image, as it stands, that the
// caller read on its own and judges from its own reading (the line under a
// scan card the scanner read from this very image): the page's reading may
// leave a line it finds wholly in one of their boxes as first read.
// Never fails.
std::vector<OCRLine> readAgainst(const TextImage& image, std::string_view signedText,
                                 const TextRecogniser& recogniser = TesseractRecogniser::shared(),
                                 const std::vector<OCRLine>& readElsewhere = {});

// The writings of a text's letters as ISO 15924 codes ("Latn" for Latin),
// the one holding the most letters first; equal counts in the order of the
// codes. Marks, figures and signs count for none.
std::vector<std::string> signedWritings(std::string_view text);

// The same page read at the quarter turn given (`up`, `right`, `down` or
// `left`) rather than the one the recogniser finds; nothing when it cannot
// be read so.
std::vector<OCRLine> readAt(const TextImage& image, ImageOrientation turn,
                            const TextRecogniser& recogniser = TesseractRecogniser::shared());

// One pass at one orientation (EXIF values), folded, then merged into rows.
// Read in English alone, every look-alike is folded; read in other writing
// too, only Latin words misread with look-alikes are (foldLatinWords), so
// that a word read in its own writing keeps it. Throws the recogniser's failure.
std::vector<OCRLine> readOriented(const TextImage& image, ImageOrientation orientation,
                                  const TextRecogniser& recogniser = TesseractRecogniser::shared(),
                                  const std::vector<std::string>& writings = {});

// The raw pass: one line per recognised line, no language correction, boxes
// relative to the image turned upright, sorted by top edge and then left
// edge. Throws the recogniser's failure.
std::vector<OCRLine> recognize(const TextImage& image, ImageOrientation orientation,
                               const TextRecogniser& recogniser = TesseractRecogniser::shared(),
                               const std::vector<std::string>& writings = {});

// Cyrillic and Greek letters that look like Latin ones become those Latin
// letters; every other scalar stays. As many scalars out as in.
std::string fold(std::string_view text);

// The same, word by word (words end at spaces): only a word that mixes
// Latin letters with look-alikes, and is all Latin once folded, is folded.
// A word wholly in another writing stays in it, look-alikes and all.
std::string foldLatinWords(std::string_view text);

// Fragments on one text row merged into one line: texts by left edge joined
// with a space, boxes united, confidences averaged, the words' confidences
// one after another.
std::vector<OCRLine> mergeRows(std::vector<OCRLine> lines);

// True when a line holds a document code after the word "document".
bool holdsDocumentCode(const std::vector<OCRLine>& lines);

// The lines as the paper comparison takes them: each text with its
// confidence, and its words' confidences, as percentages.
PaperDiff::Input diffInput(const std::vector<OCRLine>& lines);

// The recogniser's confidences (0 to 1) as the paper comparison takes them:
// percentages.
std::vector<double> diffConfidences(const std::vector<double>& confidences);

// The recogniser's glyphs as the paper comparison takes them, each with the
// others it weighed for it.
std::vector<PaperDiff::Glyph> diffGlyphs(const std::vector<RecognisedGlyph>& glyphs);

// The same lines read as rows across the page's columns, as a table is
// read: the lines of text that stand on one row (as `mergeRows` finds them)
// one after another from the left, whatever gap stands between them, each
// a line of its own or, with `joinCells`, joined into one; every other line
// (ink, writing not read) kept among the rows by its middle. A table's row
// (a label and its value) is read across its columns, where two columns of
// running text are read down each: which of the two a page is, only what
// was signed on it tells. None when no two lines of text share a row, or
// the lines' places are not known.
std::optional<PaperDiff::Input> rowsAcrossColumns(const PaperDiff::Input& input, bool joinCells);

// The image scaled so that its longer side is at most `maxSide`, opaque; the
// image itself when it is small enough; none when no bitmap can be made.
std::optional<PageImage> downscaled(const PageImage& image, int maxSide);

// The page alone: a sheet photographed on a desk, its four corners in view,
// cut out and seen square on, so that neither the desk nor the sheet's edge
// is taken for ink; the photograph itself when no such sheet is found in it
// (a scan, a photograph the page fills) or it cannot be cut out. Never
// fails.
PageImage pageOnly(const PageImage& photo);

} // namespace PageReader

} // namespace velmora

#pragma once

#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Pixels of one image as the caller holds them; never copied by the view.
struct TextImage {
    enum class Format {
        // One byte per pixel, 0 black to 255 white.
        grey8,
        // Four bytes per pixel in the order blue, green, red, alpha.
        bgra8,
    };

    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Bytes from the start of one row to the start of the next.
    std::size_t bytesPerRow = 0;
    Format format = Format::grey8;
};

// How the stored pixels must be turned to stand upright, with the values of
// the EXIF orientation tag.
enum class ImageOrientation {
    up = 1,
    upMirrored = 2,
    down = 3,
    downMirrored = 4,
    leftMirrored = 5,
    right = 6,
    rightMirrored = 7,
    left = 8,
};

// What one recognition asks for.
struct TextRecognitionRequest {
    // Word lists and language models that correct what was seen.
    bool usesLanguageCorrection = false;
    // Lines lower than this fraction of the upright image's height are left out.
    double minimumTextHeight = 0.0;
    // Words the recogniser should favour.
    std::vector<std::string> customWords;
    // The only characters that may be read; empty allows every character.
    std::string characterSet;
    // The text is one block of uniform lines printed in OCR-B, the
    // fixed-pitch typeface of machine-readable zones, rather than a page with
    // a layout: the image is levelled and its light evened out, and each
    // line is read character cell by character cell against the face's
    // glyphs.
    bool fixedPitchBlock = false;
    // For a fixed-pitch block, the kinds of line it holds: one layout per
    // kind, a character per position saying what it may hold: 'A' a letter,
    // 'N' a digit, anything else any character of the set; a character that
    // is neither letter nor digit (a filler) may stand anywhere. Each line,
    // one run of evenly pitched cells with no ink closer beside it than two
    // empty cells, is read by the layout of exactly its length that fits it
    // best; lines of no layout's length are left out, never cut down to one.
    // Empty: every line read, every position free.
    std::vector<std::string> lineLayouts;
    // For lines read by layout, the pairs of characters the face draws alike
    // ("O0": a cell that looks most like O may be read as 0 where only a
    // digit may stand). When pairs are given, a layout does not fit a line
    // where one of its cells clearly shows a character its position does
    // not allow and no pair lets that character be read as the allowed one:
    // such a line is not of that kind, and is left out when no layout fits.
    // Empty: every cell is read as the best character its position allows.
    std::vector<std::string> lookAlikes;
    // Writing systems the image may hold besides Latin, as ISO 15924 codes
    // ("Cyrl", "Grek", ...): the recogniser reads with its model for each
    // that it has, as well as with its English one. Empty reads English
    // alone.
    std::vector<std::string> writings;
    // The image is a printed page on which every line of ink matters: its
    // light is evened and its contrast stretched tile by tile before it is
    // read, so that grey or faded print reads as a person sees it, and every
    // line of ink the layout finds is returned, also one the recogniser read
    // no words in (empty text, confidence 0) and ink it took for no text at
    // all, such as a stamp or a stroke (empty text, confidence 0, `graphic`).
    bool everyLineOfInk = false;
};

// One glyph as read (a letter, a mark over or under one, a figure, a
// sign), with the others the recogniser weighed for it and gave a real
// share of its belief; none when it had no doubt.
struct RecognisedGlyph {
    std::string text;
    std::vector<std::string> alternatives = {};
    friend bool operator==(const RecognisedGlyph&, const RecognisedGlyph&) = default;
};

// Another reading the recogniser made of a line's ink: its text, and its
// glyphs as `RecognisedLine::glyphs` gives them (none when unknown). An
// empty text stands for a reading of a longer line this one was cut from,
// which says nothing of this piece alone.
struct RecognisedReading {
    std::string text;
    std::vector<RecognisedGlyph> glyphs = {};
    friend bool operator==(const RecognisedReading&, const RecognisedReading&) = default;
};

// One recognised line with where it stands.
struct RecognisedLine {
    // The best reading of the line.
    std::string text;
    // 0 to 1.
    double confidence = 0.0;
    // The line's box as fractions of the upright image's width and height,
    // origin at its top-left corner, y growing downwards.
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    // Each word's confidence, 0 to 1, one for each piece of `text` between
    // spaces; empty when the recogniser gives none.
    std::vector<double> wordConfidences = {};
    // Ink the layout took for no text (a stamp, a stroke, a picture); only
    // returned for requests that ask for every line of ink.
    bool graphic = false;
    // For a line left unread because this computer has no model for the
    // writing it was found to be in: that writing, as an ISO 15924 code
    // where one is known, else the recogniser's own name for it.
    std::string unreadWriting = {};
    // The line's glyphs in reading order, its spaces left out: together
    // they spell `text` without its spaces. Empty when the recogniser gives
    // none.
    std::vector<RecognisedGlyph> glyphs = {};
    // The other readings the recogniser made of the same ink where they
    // differ from `text` (read again from another source or in other
    // models): while any stands the recogniser disagrees with itself about
    // the line.
    std::vector<RecognisedReading> otherReadings = {};

    friend bool operator==(const RecognisedLine&, const RecognisedLine&) = default;
};

// One piece of ink on a page: a run of touching dark pixels, its box as
// fractions of the page's width and height as `RecognisedPage` stands it.
struct InkPiece {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const InkPiece&, const InkPiece&) = default;
};

// A part of an image, its box as fractions of the upright image's width
// and height, origin at its top-left corner.
struct ImagePart {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const ImagePart&, const ImagePart&) = default;
};

// A printed page read whole, with every piece of ink on it.
struct RecognisedPage {
    // The quarter turn that set the page's text upright, as an EXIF value.
    ImageOrientation orientation = ImageOrientation::up;
    // The tilt the upright page was levelled by before it was read, in
    // degrees, clockwise; the boxes are those of the levelled page, which
    // keeps the upright page's size and centre.
    double levelledDegrees = 0.0;
    // Every line of text the layout found, each read once in the model of
    // the writing it was found in; a line no word was read in has no text.
    std::vector<RecognisedLine> lines;
    // Every piece of ink on the page, whether a line holds it or not; specks
    // smaller than any printed mark are left out.
    std::vector<InkPiece> ink;
    friend bool operator==(const RecognisedPage&, const RecognisedPage&) = default;
};

// The text recogniser: one string per recognised line, the best reading of
// each, in reading order.
class TextRecogniser {
public:
    // An image that cannot be read or a recogniser that cannot start.
    class Failure : public Error {
    public:
        using Error::Error;
    };

    virtual ~TextRecogniser() = default;
    virtual std::vector<std::string> recognise(const TextImage& image, ImageOrientation orientation,
                                               const TextRecognitionRequest& request) const = 0;

    // The same reading with each line's confidence and box. A recogniser
    // that cannot place its lines throws Failure.
    virtual std::vector<RecognisedLine> recogniseLines(const TextImage& image, ImageOrientation orientation,
                                                       const TextRecognitionRequest& request) const;

    // The writing systems besides Latin this recogniser has a model for, as
    // ISO 15924 codes. None by default.
    virtual std::set<std::string> readableWritings() const;

    // A whole printed page: its quarter turn and tilt found, each line read
    // in its own writing, and its ink. By default the upright reading of
    // every line of ink, each line's box standing for its ink. Throws
    // Failure.
    virtual RecognisedPage readPage(const TextImage& image) const;

    // The same page read at the quarter turn given (`up` as it stands,
    // `right`, `down` or `left` as the EXIF values name them) rather than
    // at the turn the recogniser would find for it. By default the reading
    // of every line of ink at that turn, as readPage's. Throws Failure.
    virtual RecognisedPage readPageAt(const TextImage& image, ImageOrientation turn) const;

    // The same page read for a check against a signed text this computer
    // holds: `writings` are the writings of that text's letters as ISO 15924
    // codes ("Latn" for Latin), the one holding the most of them first. The
    // page is what is being checked, so it may be in any writing all the
    // same: a recogniser may read it first as the signed text is written,
    // but a page that does not read so is read as readPage reads it. By
    // default readPage's reading. Throws Failure.
    // `readsAsSigned`, when given, tells whether a line's reading already
    // says a line of that signed text as the check judges lines: such a
    // reading may be kept as it stands rather than read again. Where the
    // check is what decides, the recogniser only saves readings by it.
    // `readElsewhere` are parts of the image, as it stands, whose line of
    // print the caller already read on its own: a line the page's reading
    // finds wholly in one may be left as first read, for the caller reads
    // it from its own reading.
    virtual RecognisedPage readPageExpecting(const TextImage& image, const std::vector<std::string>& writings,
                                             const std::function<bool(std::string_view)>& readsAsSigned,
                                             const std::vector<ImagePart>& readElsewhere) const;

    // One line of print read again alone, in the models of the named
    // writings and no other (ISO 15924 codes, "Latn" for English; the first
    // named leads): `image` is the line with a little of the page about
    // it, upright and level. Each reading the recogniser makes of it, one
    // or more (a writing whose small marks over and under its letters may
    // be lost in one reading is read more than once), each with its words'
    // confidences and glyphs; none when no word was read. Throws Failure
    // when it cannot read in those models or cannot read the image; by
    // default it cannot.
    virtual std::vector<RecognisedLine> readLineIn(const TextImage& image,
                                                   const std::vector<std::string>& writings) const;

    // The same line read as readLineIn reads it, but as one run of ink the
    // recogniser does not first cut into pieces of its own: a small mark
    // set close under another (the ring of Thai's ำ under a tone mark) is
    // then not taken for a speck or for part of the mark over it. Throws
    // Failure as readLineIn does; by default it cannot.
    virtual std::vector<RecognisedLine> readLineUncutIn(const TextImage& image,
                                                        const std::vector<std::string>& writings) const;

protected:
    // The texts of placed lines, for recognisers that read lines first.
    static std::vector<std::string> textsOf(std::vector<RecognisedLine> lines);
};

// The upright grey image of any supported pixels: the orientation applied,
// colour turned into luma. Throws TextRecogniser::Failure for a view whose
// sizes do not fit its format.
struct UprightGrey {
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
};
UprightGrey uprightGrey(const TextImage& image, ImageOrientation orientation);

} // namespace velmora

#pragma once

#include "VelmoraVault/Platform/TextRecogniser/TextRecogniser.h"

#include <string>
#include <vector>

namespace velmora {

// One line of text recognised on a photographed page.
struct OCRLine {
    // Where the line stands in the image it was read from, as fractions (0 to
    // 1) of that image's width and height, origin top left, y downwards.
    struct Box {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
        friend bool operator==(const Box&, const Box&) = default;
    };

    // After look-alike folding; a merged line's pieces joined by one space.
    std::string text;
    Box box;
    // 0 to 1; a merged line's is the mean of its pieces'.
    double confidence = 0.0;
    // Each word's confidence, 0 to 1, one for each piece of `text` between
    // spaces; empty when the recogniser gave none.
    std::vector<double> wordConfidences = {};
    // Ink the recogniser took for no text (a stamp, a stroke, a picture).
    // Such a line, and a line of ink it read no words in, has no text and
    // confidence 0.
    bool graphic = false;
    // The EXIF orientation the photograph was turned by for the reading
    // that found the line: `box` is relative to the photograph so turned.
    int orientation = 1;
    // The tilt, in degrees clockwise, the turned photograph was levelled by
    // about its centre before it was read: `box` is relative to the
    // photograph so levelled.
    double levelled = 0.0;
    // For a line no model here reads: the writing it was found in (an ISO
    // 15924 code where known).
    std::string unreadWriting = {};
    // The glyphs of `text` as the recogniser read them, its spaces left
    // out, each with the others it weighed for it; empty when unknown.
    std::vector<RecognisedGlyph> glyphs = {};
    // The recogniser's other readings of the line, their texts folded as
    // `text` is, each with its glyphs; an empty one says the line is
    // disputed without saying how.
    std::vector<RecognisedReading> otherReadings = {};

    friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

} // namespace velmora

#pragma once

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

    friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

} // namespace velmora

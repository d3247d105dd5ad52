#pragma once

#include <string>

namespace velmora {

// One line of text recognised on a photographed page.
struct OCRLine {
    // Where the line stands in the image it was read from, in that image's
    // coordinates, origin top left.
    struct Box {
        double x = 0.0;
        double y = 0.0;
        double width = 0.0;
        double height = 0.0;
        friend bool operator==(const Box&, const Box&) = default;
    };

    std::string text;
    Box box;
    double confidence = 0.0;

    friend bool operator==(const OCRLine&, const OCRLine&) = default;
};

} // namespace velmora

// Test fixture that draws lines of text with a font file into a grey image,
// black on white, for the text recogniser and the zone scanner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::text {

// The OCR-B font of Debian's fonts-ocr-b package, the typeface of printed
// machine-readable zones.
inline const char* const kOcrBFont = "/usr/share/fonts/opentype/ocr-b/OCRB.otf";

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // row-major, one byte per pixel
};

struct Line {
    std::string text; // ASCII
    int pixelHeight = 32;
};

// The lines one under another, left-aligned with `margin` pixels of paper on
// every side and `gap` pixels between lines; the image is at least
// `minimumHeight` pixels tall (blank paper below the text).
GreyImage drawLines(const std::string& fontFile, const std::vector<Line>& lines, int margin = 40, int gap = 16,
                    int minimumHeight = 0);

// The image turned 90 degrees counter-clockwise, as a camera held sideways
// stores it (it displays upright when turned clockwise).
GreyImage turnedCounterClockwise(const GreyImage& image);

// The image turned by a few degrees (positive: clockwise) about its centre,
// on a canvas of the same size with white paper brought in at the corners;
// bilinear, as a camera held a little crooked sees a page.
GreyImage rotated(const GreyImage& image, double degrees);

// Each pixel the mean of the (2 × radius + 1)² square around it, the edges
// continued: a page slightly out of focus.
GreyImage blurred(const GreyImage& image, int radius);

// Four bytes per pixel, blue, green, red and alpha.
std::vector<std::uint8_t> toBGRA(const GreyImage& image);

} // namespace velmora::text

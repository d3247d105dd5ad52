#pragma once

#include "VelmoraHome/Artefacts/Artefact.h"
#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <array>
#include <string_view>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;

// Draws an artefact's display list to a picture, to PNG data with its print
// resolution, and to a one-page PDF at true size. Pure functions of the
// artefact; any thread may call them.
namespace velmora::ArtefactDrawing {

// Pixels as 32-bit words, alpha in the top byte and premultiplied colour
// below it, in the machine's byte order; `stride` bytes from row to row.
struct Picture {
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<std::uint8_t> pixels;

    // The pixel's (alpha, red, green, blue), unpremultiplied.
    std::array<int, 4> argb(int x, int y) const;
};

// The pixel height of a drawing `width` pixels wide: the size's height at
// that scale, rounded half away from zero, and at least 1.
int pixelHeight(const Artefact::Size& size, int width);

// The artefact at `width` pixels; nothing for a width or size that gives no
// bitmap. A groundless artefact is drawn on opaque white, any other on
// transparency.
std::optional<Picture> picture(const Artefact& artefact, int width);

// PNG data at `width` (the artefact's own pngWidth when absent). A print
// artefact carries its physical resolution in a pHYs chunk.
std::optional<Bytes> pngData(const Artefact& artefact, std::optional<int> width = std::nullopt);

// One page of the artefact's size: millimetres become points, a pixel
// becomes one point. Titled with the artefact's title, made by "Velmora".
std::optional<Bytes> pdfData(const Artefact& artefact);

// Draws one entry, recursing into groups, in the context's current user
// space (sheet units, y running down).
void draw(const Ink& entry, cairo_t* context);

// "#rrggbb" as (red, green, blue) from 0 to 1; anything unreadable is black.
std::array<double, 3> colour(std::string_view text);

// Whether text in the face is set in its bundled brand font (weight 400):
// the file was found in the fonts folder beside the program, or the one the
// build names, and a request for the family gets it. Faces are loaded once,
// on first use. The brand families come only from the bundled files: a font
// of the system's or the person's own that calls itself by a brand family's
// name is never taken. Text is shaped and ordered by the text layout
// library: what the brand family lacks (or everything, when it was not
// found) comes from the system faces fontconfig ranks first for the generic
// family (monospace or serif) that have it; a character no face has is left
// out.
bool hasBrandFace(Ink::Face face);

// The advance width of a text entry's line as it is drawn, in the entry's
// units, tracking between characters included; 0 for a line that draws
// nothing.
double lineWidth(const Ink::Text& text);

} // namespace velmora::ArtefactDrawing

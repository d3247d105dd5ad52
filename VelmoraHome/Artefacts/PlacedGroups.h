#pragma once

#include "VelmoraHome/Artefacts/ArtefactMark.h"
#include "VelmoraHome/Artefacts/Reach.h"

#include <array>
#include <optional>
#include <string>

namespace velmora {

// [x, y, width, height]
using SheetBox = std::array<double, 4>;

// The view box grown by `fraction` of its size on every side (the card's
// clear border: always 0.15, so 1.3 times the view box, centred on it).
SheetBox quietBox(const SheetBox& viewBox, double fraction);

// The card's view box as numbers (zeros where the record has no entry).
SheetBox cardViewBox(const ScanCardRecord& card);

// True when `card` with its clear border of `fraction` lies inside `page`,
// within a millionth of a unit.
bool fitsWithQuietMargin(const SheetBox& page, const SheetBox& card, double fraction);

// The mark's wave trace placed on a sheet with one uniform scale.
struct TraceGroup {
    std::string markup;
    Ink ink; // one group entry
    double x = 0, y = 0, width = 0, height = 0; // the placed frame, sheet units
    bool cropped = false; // only the middle of a too-wide trace is shown

    // `maxRatio`: the widest width-to-height proportion shown whole; a wider
    // trace is cut to its middle. The stroke is `strokeFactor` times the
    // trace's height, at least half a quarter unit.
    static TraceGroup make(const ArtefactMark& mark, Plate plate, std::optional<double> maxRatio, double x, double y,
                           double width, double strokeFactor);
};

// The scan card with its clear border placed on a sheet with one scale.
struct CardGroup {
    std::string markup;
    Ink ink; // one group entry
    double x = 0, y = 0, width = 0, height = 0; // the placed frame, border included
    SheetBox box{}; // the card's quiet box in quarter units

    static CardGroup make(const ArtefactMark& mark, Plate plate, bool paintGround, double x, double y, double width,
                          double strokeFactor);
};

// A card placed on a sheet: its group, the card without its clear border in
// sheet units, and how far it reads.
struct PrintedCard {
    CardGroup group;
    SheetBox ink{};
    Reach::Reads reads;
};

// The placed height of the trace at `width` under the same rule as
// TraceGroup::make, for writers that centre it before placing it.
double traceHeight(const ArtefactMark& mark, std::optional<double> maxRatio, double width);

} // namespace velmora

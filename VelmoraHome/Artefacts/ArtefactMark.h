#pragma once

#include "VelmoraHome/Artefacts/Ink.h"
#include "VelmoraVault/HolderMark/ScanCardRecord.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// The mark geometry every artefact writer takes, in quarter units (the
// engine's sub-units divided by 4, the scale of the scan card), so that
// trace and card share one unit.
struct ArtefactMark {
    std::string locator;   // 16 lower-case hexadecimal digits
    std::string tracePath; // trace path text, rescaled to quarter units
    // Minimum x, minimum y, width, height of the trace with 32 units of
    // margin on every side.
    std::array<std::int64_t, 4> traceViewBox{-32, -32, 64, 64};
    ScanCardRecord card;

    ArtefactMark() = default;
    // From the trace path exactly as the engine wrote it (sub-units) and the
    // card unchanged. Never fails: coordinates that do not read count as 0.
    ArtefactMark(std::string locator, std::string_view enginePath, ScanCardRecord card);

    bool operator==(const ArtefactMark&) const = default;
};

// The points of trace path text as whole numbers: pieces split at spaces; a
// piece beginning with "M" or "L" gives x from its rest and y from the next
// piece, each 0 when missing or not an integer that fits in 64 bits; any
// other piece is skipped.
std::vector<std::pair<std::int64_t, std::int64_t>> integerPathPoints(std::string_view path);

// The same walk reading decimal numbers (the card's paths); a number that
// does not read, or is not finite, counts as 0.
std::vector<Ink::Point> pathPoints(std::string_view path);

// The colour scheme of one drawing.
enum class Plate { phosphor, night, amber };

inline constexpr std::array<Plate, 3> allPlates{Plate::phosphor, Plate::night, Plate::amber};

std::string_view rawValue(Plate plate);
// No value for any text but the three raw values.
std::optional<Plate> plateFromRaw(std::string_view raw);
std::string inkColour(Plate plate);
std::string groundColour(Plate plate);

} // namespace velmora

#pragma once

#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The scan card's geometry as the engine lays it out, in card units (a
// quarter of the engine's sub-units). Every path is trace path text.
struct ScanCardRecord {
    std::string tracePath;
    std::vector<std::string> anchorPaths; // closed polygons
    std::vector<std::string> cornerPaths; // open polylines
    std::vector<std::string> checkPaths;  // closed polygons
    std::vector<std::int64_t> viewBox;    // min x, min y, width, height

    bool operator==(const ScanCardRecord&) const = default;

    class Malformed : public velmora::Error {
    public:
        Malformed() : velmora::Error("The card geometry did not parse.") {}
    };

    // The one reader of the engine's card JSON: "trace_path" (text),
    // "anchor_paths", "corner_paths", "check_paths" (lists of text) and
    // "view_box" (list of integers that fit in 64 bits), all required; other
    // keys are ignored. Throws Malformed.
    static ScanCardRecord fromWire(std::string_view json);
};

} // namespace velmora

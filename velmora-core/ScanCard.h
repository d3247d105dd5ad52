#pragma once

#include "velmora-codec/Symbols.h"
#include "velmora-core/Geometry.h"
#include "velmora-core/MarkIdentity.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velmora::engine {

// The card's path texts are written at 1/CARD_PATH_SCALE_DEN of a sub-unit,
// with this margin (in path units) around the card in the view box.
inline constexpr std::int64_t CARD_PATH_SCALE_DEN = 4;
inline constexpr std::int64_t CARD_VIEW_MARGIN = 32;
// Corner brackets drawn at most.
inline constexpr std::size_t CARD_MAX_CORNERS = 4;
// Symbol amplitude steps 0..CARD_SYMBOL_LEVELS.
inline constexpr std::int64_t CARD_SYMBOL_LEVELS = 3;

// The scan card's dimensions at master amplitude A, in sub-units.
struct CardMetrics {
    std::int64_t half = 0;
    std::int64_t quarter = 0;
    std::int64_t cycle = 0;
    std::int64_t full = 0;
    std::int64_t tick = 0;
    std::int64_t y_top = 0;
    std::int64_t y_bottom = 0;
    std::int64_t symbol_amplitude[CARD_SYMBOL_LEVELS + 1]{};   // amplitude units
};

CardMetrics card_metrics(std::int64_t a);

struct CardGeometry {
    Polyline trace;
    std::vector<Polyline> anchors;   // three, left to right, closed
    std::vector<Polyline> corners;   // top-left, top-right, bottom-right, bottom-left
    std::vector<Polyline> checks;    // left to right, closed
    std::int32_t width = 0;
    std::int32_t y_top = 0;
    std::int32_t y_bottom = 0;
};

// Lays out the card; the number of symbols must equal layout.payload_cycles
// and only bits 0..2 of each symbol are used.
CardGeometry card_layout(std::span<const std::uint8_t> symbols, const CardLayout& layout, std::int64_t a);

// The card geometry as compact JSON: path texts at scale 1/4 and the view box.
std::string card_geometry_json(const CardGeometry& card);

// Material -> mark number -> payload -> symbols -> card at amplitude 256 -> JSON.
std::string card_json(Material material);

} // namespace velmora::engine

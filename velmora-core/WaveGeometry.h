#pragma once

#include "velmora-core/Geometry.h"
#include "velmora-core/MarkIdentity.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace velmora::engine {

inline constexpr std::size_t STYLE_SEGMENTS = 12;

enum SegmentKind : std::uint8_t {
    KIND_SINGLE_TOOTH = 0,
    KIND_SAWTOOTH_BURST = 1,
    KIND_EVEN_BURST = 2,
    KIND_FLAT_REST = 3,
};

struct Segment {
    std::uint8_t kind = 0;    // 0..3
    std::uint8_t level = 0;   // 0..7
    std::uint8_t shape = 0;   // 0..7, steepness of a sawtooth's rising edge
    std::uint8_t gap = 0;     // 0..15, flat run before the segment
    std::uint8_t count = 1;   // 1..5 teeth
    std::uint8_t decay = 0;   // 0..3, how far sawtooth teeth shrink
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Style {
    std::array<Segment, STYLE_SEGMENTS> segments{};
    friend bool operator==(const Style&, const Style&) = default;
};

// Reads key bytes 0..23 only.
Style style_from_key(const StyleKey& key);

// The mark's wave at master amplitude `a`, from (0, 0) back to the baseline.
Polyline wave_geometry(const Style& style, std::int64_t a);

} // namespace velmora::engine

// The option record of one decode pass and its two fixed value sets.
#pragma once

#include <cstdint>

namespace velmora::decode {

struct DecodeOptions {
    std::uint16_t symbol_floor_milli;
    std::uint16_t sync_threshold_milli;
    std::uint16_t blur_sigma_milli;
    std::uint8_t adaptive_levels;
    std::uint8_t level_variant;
    std::uint8_t local_mask;
    std::uint8_t mask_floor;
    std::uint8_t strict_quad;
    std::uint8_t use_contrast;
    std::uint8_t threshold_retries;
    std::uint8_t strip_paper;
    std::uint8_t payload_rescue;
    std::uint8_t find_envelopes;
};

// What every attempt of the image search runs with.
inline constexpr DecodeOptions SEARCH_DECODE_OPTIONS{200, 450, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1};
// What the single decode pass runs with: every refinement off.
inline constexpr DecodeOptions SINGLE_PASS_DECODE_OPTIONS{200, 450, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

} // namespace velmora::decode

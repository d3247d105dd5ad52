#pragma once

#include "velmora-core/MarkIdentity.h"

#include <cstdint>
#include <string>

namespace velmora::engine {

// What a drawing entry point hands back: the text and the numbers beside it.
struct Drawing {
    std::uint64_t mark_id = 0;
    std::int64_t width = 0;   // the mark's width in sub-units; 0 for the card
    std::string text;
};

// The mark's wave at amplitude 256 as path text at scale 1/1.
Drawing mark_drawing(Material material);

// The scan card's geometry JSON.
Drawing card_drawing(Material material);

} // namespace velmora::engine

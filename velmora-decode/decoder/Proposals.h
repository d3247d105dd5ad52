// Proposal search: long thin ink strokes in a gray frame, scored and boxed,
// best first; and the quick locate built on it.
#pragma once

#include <vector>

#include "velmora-decode/decoder/Patches.h"

namespace velmora::decode {

struct CardProposal {
    Rect rect;
    std::uint32_t score_milli = 0;
    std::uint32_t likeness_milli = 0;
    bool dark_ink = false;
};

std::vector<CardProposal> find_proposals(const GrayImage &working, std::uint64_t full_width,
                                         std::uint64_t full_height, float scale);
std::vector<CardProposal> proposals_for_search(const std::vector<ScaleLevel> &levels, const GrayImage &gray);
std::vector<CardProposal> proposals_for_locate(const GrayImage &gray);

// The debug form of a proposal list.
std::string proposals_text(const std::vector<CardProposal> &list);

} // namespace velmora::decode

#pragma once

#include "VelmoraHome/Artefacts/ArtefactSheet.h"

#include <string>
#include <string_view>

namespace velmora {

// The sheet's ground over its whole page, without a box: it is the paper,
// not something drawn on it.
void paintGround(ArtefactSheet& sheet, const std::string& ground);

// A thin rule at opacity `alpha`, with its box.
void addHairline(ArtefactSheet& sheet, const SheetBox& rule, const std::string& ink, double alpha);

} // namespace velmora

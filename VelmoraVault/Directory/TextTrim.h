#pragma once

#include <string_view>

namespace velmora::directory_detail {

// Trims Unicode white space from both ends of UTF-8 text: the space
// separators and the tab, plus the line breaks when `lineBreaksToo`.
std::string_view trimmedSpace(std::string_view text, bool lineBreaksToo);

} // namespace velmora::directory_detail

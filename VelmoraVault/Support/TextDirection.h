#pragma once

#include <string_view>

namespace velmora {

// Whether the text's last character of a strong direction belongs to a
// script written right to left (Hebrew, Arabic and the like); false when
// it belongs to one written left to right, or the text has none.
bool endsRightToLeft(std::string_view text);

} // namespace velmora

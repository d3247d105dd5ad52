#pragma once

#include "mrtd-core/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace mrtd {

// Pairs of hexadecimal digits, high digit first, in either case. Space, tab,
// line feed, form feed and carriage return are skipped wherever they stand,
// so constants can be kept in the grouped layout they are published in. An
// odd number of digits or any other character gives nothing.
std::optional<Bytes> hex_decode(std::string_view text);

// Two upper-case digits per byte.
std::string hex_encode(ByteView bytes);

} // namespace mrtd

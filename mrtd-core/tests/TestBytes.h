#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Hex.h"

#include <stdexcept>
#include <string_view>

// Hex literals for golden values; a typo in a test constant fails loudly.
inline mrtd::Bytes hx(std::string_view text)
{
    auto b = mrtd::hex_decode(text);
    if (!b) {
        throw std::invalid_argument("bad hex in test");
    }
    return *b;
}

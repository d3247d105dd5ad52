#pragma once

#include "mrtd-core/Bytes.h"
#include "mrtd-core/Hex.h"

#include <stdexcept>
#include <string>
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

// The bytes of `parts`, one after the other.
template <typename... Parts>
mrtd::Bytes cat(const Parts&... parts)
{
    mrtd::Bytes out;
    (out.insert(out.end(), std::begin(parts), std::end(parts)), ...);
    return out;
}

inline mrtd::Bytes text(const std::string& s) { return mrtd::Bytes(s.begin(), s.end()); }

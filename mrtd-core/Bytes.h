#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace mrtd {

// Bytes the engine owns, and a borrowed view of bytes someone else owns.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline void append(Bytes& to, ByteView from) { to.insert(to.end(), from.begin(), from.end()); }

// The bytes after any leading zero bytes: how Diffie-Hellman values travel.
inline ByteView without_leading_zeros(ByteView v)
{
    const auto first = std::find_if(v.begin(), v.end(), [](std::uint8_t b) { return b != 0; });
    return v.subspan(static_cast<std::size_t>(first - v.begin()));
}

// Overwrites secrets before their memory is given back.
void wipe(Bytes& secret);

} // namespace mrtd

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora::engine {

// Identity material: the mark's public key as DER SubjectPublicKeyInfo, taken
// as opaque bytes.
using Material = std::span<const std::uint8_t>;

// Leading hash bytes that make the mark number, read big-endian.
inline constexpr std::size_t MARK_ID_BYTES = 8;
inline constexpr std::size_t STYLE_KEY_BYTES = 32;
using StyleKey = std::array<std::uint8_t, STYLE_KEY_BYTES>;

// Key-derivation context of the style key.
inline constexpr char STYLE_KEY_CONTEXT[] = "corvane:velmora:v1";

// The first 8 bytes of BLAKE3(material), big-endian.
std::uint64_t mark_id(Material material);

// BLAKE3 key derivation of the material under STYLE_KEY_CONTEXT.
StyleKey style_key(Material material);

} // namespace velmora::engine

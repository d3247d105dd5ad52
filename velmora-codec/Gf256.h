#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velmora::engine::gf256 {

// GF(2^8) with reduction polynomial x^8 + x^4 + x^3 + x^2 + 1 and generator 2.
inline constexpr unsigned REDUCTION_POLYNOMIAL = 0x11D;
inline constexpr unsigned ORDER = 255;                  // multiplicative group
inline constexpr unsigned EXP_TABLE_SIZE = 2 * ORDER;   // 510: products need no reduction

struct Tables {
    std::array<std::uint8_t, EXP_TABLE_SIZE> exp{};
    std::array<std::uint16_t, 256> log{};   // log[0] is never read and holds 0
};

constexpr Tables make_tables()
{
    Tables t{};
    unsigned v = 1;
    for (unsigned i = 0; i < EXP_TABLE_SIZE; ++i) {
        t.exp[i] = static_cast<std::uint8_t>(v);
        if (i < ORDER) {
            t.log[v] = static_cast<std::uint16_t>(i);
        }
        v <<= 1;
        if (v & 0x100) {
            v ^= REDUCTION_POLYNOMIAL;
        }
    }
    return t;
}

inline constexpr Tables TABLES = make_tables();

inline std::uint8_t exp(unsigned i) { return TABLES.exp[i]; }
inline unsigned log(std::uint8_t a) { return TABLES.log[a]; }

inline std::uint8_t mul(std::uint8_t a, std::uint8_t b)
{
    if (a == 0 || b == 0) {
        return 0;
    }
    return TABLES.exp[TABLES.log[a] + TABLES.log[b]];
}

// a / b for b != 0.
inline std::uint8_t div(std::uint8_t a, std::uint8_t b)
{
    if (a == 0) {
        return 0;
    }
    return TABLES.exp[TABLES.log[a] + ORDER - TABLES.log[b]];
}

// 1 / a for a != 0.
inline std::uint8_t inv(std::uint8_t a) { return TABLES.exp[ORDER - TABLES.log[a]]; }

// Product of two coefficient vectors (either coefficient order).
std::vector<std::uint8_t> poly_mul(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b);

} // namespace velmora::engine::gf256

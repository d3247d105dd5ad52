/*
 * Multiplies polynomials over GF(2^8) term by term; addition in the field is XOR, so products of
 * equal degree are folded together with ^=.
 */
#include "velmora-codec/Gf256.h"

namespace velmora::engine::gf256 {

std::vector<std::uint8_t> poly_mul(const std::vector<std::uint8_t>& a,
                                   const std::vector<std::uint8_t>& b)
{
    // With two empty inputs the size below would wrap around.
    if (a.empty() || b.empty()) {
        return {};
    }
    std::vector<std::uint8_t> r(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            r[i + j] ^= mul(a[i], b[j]);
        }
    }
    return r;
}

} // namespace velmora::engine::gf256

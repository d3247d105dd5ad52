/*
 * Encodes 11 payload bytes into an 18-byte Reed-Solomon codeword and repairs damaged ones. Byte 0
 * is the coefficient of x^17 and byte 17 the constant term, so byte p belongs to the locator
 * alpha^(17 - p). rs_decode runs in a fixed order: syndromes, erasure locator, Berlekamp-Massey,
 * root search, Forney magnitudes, and syndromes once more as the final check. The generator and
 * codewords are stored highest degree first, while the decoder's locator and evaluator polynomials
 * are stored constant term first.
 */
#include "velmora-codec/ReedSolomon.h"

#include "velmora-codec/Gf256.h"

#include <algorithm>

namespace velmora::engine {

namespace {

using Poly = std::vector<std::uint8_t>;

// Value of a polynomial stored constant term first, by Horner's rule from the
// highest coefficient.
std::uint8_t eval_low_first(const Poly& p, std::uint8_t x)
{
    std::uint8_t v = 0;
    for (std::size_t i = p.size(); i-- > 0;) {
        v = static_cast<std::uint8_t>(gf256::mul(v, x) ^ p[i]);
    }
    return v;
}

// alpha^e for any integer exponent, reduced into the group's cycle.
std::uint8_t alpha_pow(long long e)
{
    const long long order = gf256::ORDER;
    long long r = e % order;
    if (r < 0) {
        r += order;
    }
    return gf256::exp(static_cast<unsigned>(r));
}

Poly shifted_up(const Poly& p)
{
    Poly r(p.size() + 1, 0);
    std::copy(p.begin(), p.end(), r.begin() + 1);
    return r;
}

bool all_zero(const Syndromes& s)
{
    return std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; });
}

} // namespace

// Built once on first use by multiplying in one factor at a time; the first two give {1, 3, 2}.
const std::array<std::uint8_t, RS_PARITY + 1>& rs_generator()
{
    static const std::array<std::uint8_t, RS_PARITY + 1> g = [] {
        Poly p{1};
        for (unsigned i = 0; i < RS_PARITY; ++i) {
            p = gf256::poly_mul(p, Poly{1, gf256::exp(i)});
        }
        std::array<std::uint8_t, RS_PARITY + 1> out{};
        std::copy(p.begin(), p.end(), out.begin());
        return out;
    }();
    return g;
}

// Divides the message times x^7 by the generator; the remainder is the parity.
Codeword rs_encode(const PayloadBytes& message)
{
    const auto& g = rs_generator();
    Codeword buffer{};
    std::copy(message.begin(), message.end(), buffer.begin());
    for (std::size_t i = 0; i < RS_K; ++i) {
        const std::uint8_t c = buffer[i];
        if (c == 0) {
            continue;
        }
        // Starts at 1 because the generator is monic: its leading term would only cancel
        // buffer[i], which isn't read again. The highest index touched is 10 + 7 = 17.
        for (std::size_t j = 1; j <= RS_PARITY; ++j) {
            buffer[i + j] ^= gf256::mul(g[j], c);
        }
    }
    // The division has overwritten the front of buffer with quotient terms, so the message is
    // copied from the input again.
    Codeword out{};
    std::copy(message.begin(), message.end(), out.begin());
    std::copy(buffer.begin() + RS_K, buffer.end(), out.begin() + RS_K);
    return out;
}

Syndromes syndromes(const Codeword& codeword)
{
    Syndromes s{};
    for (unsigned i = 0; i < RS_PARITY; ++i) {
        const std::uint8_t x = gf256::exp(i);
        std::uint8_t v = 0;
        // Horner's rule from byte 0, the highest power; for i = 0 this is the XOR of all bytes.
        for (std::uint8_t byte : codeword) {
            v = static_cast<std::uint8_t>(gf256::mul(v, x) ^ byte);
        }
        s[i] = v;
    }
    return s;
}

CodecResult<std::size_t> rs_decode(Codeword& codeword, const std::vector<std::size_t>& erasures)
{
    const std::size_t f = erasures.size();
    if (f > RS_PARITY) {
        return CodecError::too_many_erasures(f, RS_PARITY);
    }

    const Syndromes s = syndromes(codeword);
    // A valid codeword returns 0 even when erasures were listed.
    if (all_zero(s)) {
        return std::size_t{0};
    }

    // Erasure locator: product of (1 + X_j x), X_j = alpha^(17 - p_j). A
    // position outside the codeword gets a locator the search below never
    // finds, so it ends as a root count failure rather than a wild write.
    Poly gamma{1};
    // A position listed twice gives the locator a repeated root; if the syndromes are not all
    // zero, decoding then fails, as the search counts each root once.
    for (std::size_t p : erasures) {
        const long long exponent = static_cast<long long>(RS_N - 1) - static_cast<long long>(p % gf256::ORDER);
        gamma = gf256::poly_mul(gamma, Poly{1, alpha_pow(exponent)});
    }

    // Berlekamp-Massey seeded with the erasure locator.
    Poly lambda = gamma;
    Poly b = gamma;
    std::size_t l = f;
    // The erasures use up the first f syndromes, leaving 7 - f steps to find unknown errors.
    for (std::size_t r = f; r < RS_PARITY; ++r) {
        std::uint8_t delta = 0;
        const std::size_t top = std::min(r, lambda.size() - 1);
        // The discrepancy: how far the present locator is from predicting syndrome r. Zero means
        // that it already fits.
        for (std::size_t i = 0; i <= top; ++i) {
            delta ^= gf256::mul(lambda[i], s[r - i]);
        }
        if (delta == 0) {
            b = shifted_up(b);
            continue;
        }
        // Forms lambda + delta * x * b, which cancels the discrepancy.
        Poly t(std::max(lambda.size(), b.size() + 1), 0);
        std::copy(lambda.begin(), lambda.end(), t.begin());
        for (std::size_t i = 1; i <= b.size(); ++i) {
            t[i] ^= gf256::mul(delta, b[i - 1]);
        }
        if (2 * l <= r + f) {
            const std::uint8_t delta_inv = gf256::inv(delta);
            // Keeps the old lambda, scaled by 1/delta, for later corrections, so this must happen
            // before lambda is replaced.
            b = lambda;
            for (auto& coeff : b) {
                coeff = gf256::mul(coeff, delta_inv);
            }
            lambda = std::move(t);
            l = r + 1 + f - l;
        } else {
            lambda = std::move(t);
            b = shifted_up(b);
        }
    }

    // Drops zero high coefficients so that size minus one is the true degree.
    while (lambda.size() > 1 && lambda.back() == 0) {
        lambda.pop_back();
    }
    const std::size_t nu = lambda.size() - 1;
    // Testing nu < f first keeps the unsigned subtraction from wrapping. With 3 erasures, nu = 5
    // costs 3 + 4 = 7 and passes, while nu = 6 costs 9 and fails.
    if (nu < f || f + 2 * (nu - f) > RS_PARITY) {
        return CodecError::errata_beyond_budget();
    }

    // Chien search over the 18 positions of the shortened code only.
    std::vector<std::size_t> positions;
    std::vector<std::uint8_t> locators;
    for (unsigned i = 0; i < RS_N; ++i) {
        const std::uint8_t x_inv = (i == 0) ? 1 : gf256::exp(gf256::ORDER - i);
        if (eval_low_first(lambda, x_inv) == 0) {
            // Power i belongs to byte 17 - i; locators grows in step, so both vectors share an
            // index.
            positions.push_back(RS_N - 1 - i);
            locators.push_back(gf256::exp(i));
        }
    }
    // Fewer roots than the degree means that some lie outside the 18 positions or repeat, so the
    // locator describes no usable error pattern.
    if (positions.size() != nu) {
        return CodecError::root_count_mismatch();
    }

    Poly syndrome_poly(s.begin(), s.end());
    Poly omega = gf256::poly_mul(syndrome_poly, lambda);
    // Keeps the product modulo x^7, the part the seven syndromes determine.
    omega.resize(RS_PARITY);

    // Forney, with first consecutive root alpha^0 the X_t factor cancels.
    for (std::size_t t = 0; t < positions.size(); ++t) {
        const std::uint8_t x_inv = gf256::inv(locators[t]);
        std::uint8_t denominator = 1;
        for (std::size_t j = 0; j < locators.size(); ++j) {
            if (j != t) {
                denominator = gf256::mul(denominator,
                                         static_cast<std::uint8_t>(1 ^ gf256::mul(locators[j], x_inv)));
            }
        }
        // gf256::div requires a nonzero divisor.
        if (denominator == 0) {
            return CodecError::root_count_mismatch();
        }
        const std::uint8_t numerator = eval_low_first(omega, x_inv);
        // An erased byte that was right all along gets magnitude 0 and stays unchanged, but still
        // counts in the returned nu.
        const std::uint8_t magnitude = numerator == 0 ? 0 : gf256::div(numerator, denominator);
        codeword[positions[t]] ^= magnitude;
    }

    // Damage beyond the budget can still yield a plausible locator, so the repaired word must
    // prove to be a codeword. By now the caller's bytes have been altered, even if this fails.
    if (!all_zero(syndromes(codeword))) {
        return CodecError::residual_syndromes();
    }
    return nu;
}

} // namespace velmora::engine

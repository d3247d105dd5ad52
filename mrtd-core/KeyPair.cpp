/*
 * Draws a private key and computes the matching public value, on a MODP group or a curve depending
 * on what the group variant holds. Both paths pass the optional generator on, and a failure in the
 * arithmetic is returned before a pair is built.
 */
#include "mrtd-core/KeyPair.h"

#include "mrtd-core/CurveOperations.h"
#include "mrtd-core/ModpOperations.h"

#include <algorithm>

namespace mrtd {

namespace {

bool all_zero(ByteView b)
{
    return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

MrtdResult<KeyPair> modp_pair(const Modp& group, EntropySource& entropy, std::optional<ByteView> generator)
{
    // Sampling draws q's byte length at a time, so an order with a leading
    // zero byte or below 2 would never (or only after very long) yield a key.
    if (group.q.empty() || group.q.front() == 0 || (group.q.size() == 1 && group.q.front() < 2)) {
        return MrtdError::bad_length("subgroup order");
    }
    Bytes x(group.q.size());
    // Both numbers have the same length, so byte order is numeric order. With q = 0x0B, draws of
    // 0x00 and 0x0B are repeated and 0x0A is kept; reducing modulo q instead would favour small
    // values.
    do {
        entropy.fill(x);
    } while (all_zero(x) || !std::lexicographical_compare(x.begin(), x.end(), group.q.begin(), group.q.end()));

    auto pub = dh_power(group.p, generator.value_or(ByteView(group.g)), x);
    if (!pub) {
        return pub.error();
    }
    const ByteView value = pub.value();
    // The result has p's width, so 1 shows as zeros ending in 01. For a one-byte p the leading
    // part is empty, which all_zero accepts.
    if (!value.empty() && all_zero(value.first(value.size() - 1)) && value.back() == 1) {
        return MrtdError::bad_public_key("public value is 1");
    }
    return KeyPair{.private_key = std::move(x), .public_key = std::move(pub).value()};
}

MrtdResult<KeyPair> curve_pair(Curve curve, EntropySource& entropy, std::optional<ByteView> generator)
{
    Bytes k = ec_random_scalar(curve, entropy);
    auto pub = ec_public_key(curve, k, generator);
    if (!pub) {
        return pub.error();
    }
    return KeyPair{.private_key = std::move(k), .public_key = std::move(pub).value()};
}

} // namespace

MrtdResult<KeyPair> generate_key_pair(const DomainGroup& group, EntropySource& entropy,
                                      std::optional<ByteView> generator)
{
    if (const auto* modp = std::get_if<Modp>(&group)) {
        return modp_pair(*modp, entropy, generator);
    }
    return curve_pair(std::get<Curve>(group), entropy, generator);
}

} // namespace mrtd

/*
 * Does Diffie-Hellman arithmetic on big-endian byte strings. prepare builds the modulus and its
 * Montgomery context, at_width checks and converts the operands, power computes, and to_width
 * writes the result back. Each operation that raises a power builds its own Modulus, whose BN_CTX
 * serves as scratch space for the steps that follow.
 */
#include "mrtd-core/ModpOperations.h"

#include "mrtd-core/OpenSsl.h"

#include <algorithm>

namespace mrtd {

namespace {

// An odd modulus with its Montgomery context, as the constant-time
// exponentiation needs it.
struct Modulus {
    ossl::Ptr<BIGNUM> p;
    std::size_t width = 0;
    ossl::Ptr<BN_CTX> ctx;
    // Stays null when p is 1.
    ossl::Ptr<BN_MONT_CTX> mont;
};

MrtdResult<Modulus> prepare(ByteView p)
{
    Modulus m{.p = ossl::bn_from(p.data(), p.size()), .width = p.size(), .ctx = ossl::bn_ctx_new(), .mont = {}};
    // An empty p reads as zero, which counts as even, so it ends here as well.
    if (!BN_is_odd(m.p.get())) {
        return MrtdError::bad_public_key("the group modulus is even");
    }
    // Modulo 1 each result is 0, so no context is needed; power must test for this case before it
    // uses mont.
    if (!BN_is_one(m.p.get())) {
        m.mont.reset(ossl::need(BN_MONT_CTX_new(), "BN_MONT_CTX_new"));
        ossl::need(BN_MONT_CTX_set(m.mont.get(), m.p.get(), m.ctx.get()), "BN_MONT_CTX_set");
    }
    return m;
}

// A value read at the modulus' width, flagged for constant-time use.
MrtdResult<ossl::Ptr<BIGNUM>> at_width(const Modulus& m, ByteView v)
{
    // This compares byte counts, so leading zeros count towards the width, and a value that passes
    // may still be at or above p.
    if (v.size() > m.width) {
        return MrtdError::bad_length("value is wider than the group modulus");
    }
    auto n = ossl::bn_from(v.data(), v.size());
    BN_set_flags(n.get(), BN_FLG_CONSTTIME);
    return n;
}

ossl::Ptr<BIGNUM> power(const Modulus& m, const BIGNUM* base, const BIGNUM* exponent)
{
    auto r = ossl::bn_new();
    if (BN_is_one(m.p.get())) {
        BN_zero(r.get());
        return r;
    }
    auto reduced = ossl::bn_new();
    BN_set_flags(reduced.get(), BN_FLG_CONSTTIME);
    // A base of p's width can exceed p: with p = 23, a base of 25 is reduced to 2 before the
    // exponentiation.
    ossl::need(BN_nnmod(reduced.get(), base, m.p.get(), m.ctx.get()), "BN_nnmod");
    ossl::need(BN_mod_exp_mont_consttime(r.get(), reduced.get(), exponent, m.p.get(), m.ctx.get(), m.mont.get()),
               "BN_mod_exp_mont_consttime");
    return r;
}

Bytes to_width(const Modulus& m, const BIGNUM* n)
{
    Bytes out(m.width);
    ossl::bn_to(n, out.data(), out.size());
    return out;
}

MrtdResult<ossl::Ptr<BIGNUM>> power_at_width(const Modulus& m, ByteView base, ByteView exponent)
{
    auto b = at_width(m, base);
    if (!b) {
        return b.error();
    }
    auto e = at_width(m, exponent);
    if (!e) {
        return e.error();
    }
    return power(m, b.value().get(), e.value().get());
}

} // namespace

MrtdResult<void> dh_check_public(const Modp& group, ByteView value)
{
    if (value.size() > group.p.size()) {
        return MrtdError::bad_public_key("wrong width for this group");
    }
    const auto v = ossl::bn_from(value.data(), value.size());
    if (BN_is_zero(v.get()) || BN_is_one(v.get())) {
        return MrtdError::bad_public_key("public value is 0 or 1");
    }
    const auto limit = ossl::bn_from(group.p.data(), group.p.size());
    // Subtracting from a zero p would give a negative limit; left at 0, it refuses whatever value
    // gets this far.
    if (!BN_is_zero(limit.get())) {
        ossl::need(BN_sub_word(limit.get(), 1), "BN_sub_word");
    }
    // With p = 23 the limit is 22, so 21 passes and 22 is refused. The powers of p-1 are just 1
    // and p-1.
    if (BN_cmp(v.get(), limit.get()) >= 0) {
        return MrtdError::bad_public_key("public value is at or above p-1");
    }
    return {};
}

MrtdResult<Bytes> dh_power(ByteView p, ByteView base, ByteView exponent)
{
    auto m = prepare(p);
    if (!m) {
        return m.error();
    }
    auto r = power_at_width(m.value(), base, exponent);
    if (!r) {
        return r.error();
    }
    return to_width(m.value(), r.value().get());
}

MrtdResult<Bytes> dh_shared_secret(const Modp& group, ByteView private_exponent, ByteView chip_value)
{
    if (auto checked = dh_check_public(group, chip_value); !checked) {
        return checked.error();
    }
    auto m = prepare(group.p);
    if (!m) {
        return m.error();
    }
    auto r = power_at_width(m.value(), chip_value, private_exponent);
    if (!r) {
        return r.error();
    }
    // A value in the accepted range still gives 1 when its order divides the exponent: with p =
    // 23, 2 to the power 11 is 2048, which leaves 1.
    if (BN_is_one(r.value().get())) {
        return MrtdError::bad_public_key("shared secret is 1");
    }
    return to_width(m.value(), r.value().get());
}

MrtdResult<Bytes> dh_map_generator(const Modp& group, ByteView s, ByteView h)
{
    auto m = prepare(group.p);
    if (!m) {
        return m.error();
    }
    auto gs = power_at_width(m.value(), group.g, s);
    if (!gs) {
        return gs.error();
    }
    auto hn = at_width(m.value(), h);
    if (!hn) {
        return hn.error();
    }
    auto mapped = ossl::bn_new();
    // With p = 23, g = 2, s = 3 and h = 5, this is 8 * 5 = 40, which leaves 17.
    ossl::need(BN_mod_mul(mapped.get(), gs.value().get(), hn.value().get(), m.value().p.get(), m.value().ctx.get()),
               "BN_mod_mul");
    // Every power of 1 is 1, so a key pair on such a generator would not depend on its private
    // key.
    if (BN_is_one(mapped.get())) {
        return MrtdError::bad_public_key("mapped generator is 1");
    }
    return to_width(m.value(), mapped.get());
}

} // namespace mrtd

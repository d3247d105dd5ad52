// Every building block fed random bytes of random lengths (0 to 300) returns
// a value or an MrtdError, never crashes or reads out of bounds (the
// sanitizer build runs these too). Where a value comes back, its documented
// shape is checked.

#include "mrtd-core/Apdu.h"
#include "mrtd-core/CurveOperations.h"
#include "mrtd-core/IntegratedMapping.h"
#include "mrtd-core/KeyPair.h"
#include "mrtd-core/ModpOperations.h"
#include "mrtd-core/PacePassword.h"
#include "mrtd-core/PaceProtocol.h"
#include "mrtd-core/Tlv.h"

#include "TestBytes.h"
#include "tests/support/mrtd/ScriptedEntropy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace { namespace VELMORA_UNITY_ID {

using namespace mrtd;

namespace {

// Rounds per test; the encoding test runs four times as many, 1200.
constexpr int ROUNDS = 300;
// Larger than 255, so some inputs exceed what a single length byte of a short command can express.
constexpr std::size_t MAX_LENGTH = 300;

// Source of the random input. Each test starts its own instance from a fixed seed, so a failure
// repeats on the same standard library. Values come from one running sequence, so adding, removing
// or reordering a draw changes all later input of that test.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : m_rng(seed) {}

    // Both ends of the length range are included, so empty input occurs as well.
    Bytes bytes(std::size_t max = MAX_LENGTH)
    {
        Bytes out(std::uniform_int_distribution<std::size_t>(0, max)(m_rng));
        for (auto& b : out) {
            // The cast keeps the low 8 bits of a 32-bit draw.
            b = static_cast<std::uint8_t>(m_rng());
        }
        return out;
    }
    // Random bytes of exactly one length, often a length the operation wants.
    Bytes exactly(std::size_t n)
    {
        Bytes out(n);
        for (auto& b : out) {
            b = static_cast<std::uint8_t>(m_rng());
        }
        return out;
    }
    // Three times in four the length is exactly n, which gets past length checks to the code
    // behind them. Otherwise it is random, so the length checks are exercised too.
    Bytes near(std::size_t n) { return pick(4) == 0 ? bytes() : exactly(n); }
    // The argument must be at least 1: with 0, n - 1 would wrap round to the largest 32-bit value.
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(m_rng); }
    // The cast relies on the four suites having the values 0 to 3; curve() relies on the same for
    // the curves.
    CipherSuite suite() { return static_cast<CipherSuite>(pick(4)); }
    Curve curve() { return static_cast<Curve>(pick(4)); }

private:
    std::mt19937 m_rng;
};

} // namespace

TEST(HostileInput, EncodingLayer)
{
    Noise noise(1);
    for (int i = 0; i < ROUNDS * 4; ++i) {
        const Bytes in = noise.bytes();
        if (const auto r = read_tlv(in); r) {
            const Tlv& t = r.value().tlv;
            // The element and the remainder must account for the whole input, with no byte lost or
            // counted twice.
            EXPECT_EQ(t.whole.size() + r.value().rest.size(), in.size());
            // A tag and a length take at least one byte each, hence the 2.
            EXPECT_GE(t.whole.size(), t.value.size() + 2);
        }
        if (const auto list = read_tlv_list(in); list) {
            std::size_t total = 0;
            for (const Tlv& t : list.value()) {
                total += t.whole.size();
            }
            // A list is returned only when its elements fill the input completely, so trailing
            // bytes may not be dropped in silence.
            EXPECT_EQ(total, in.size());
        }
        if (const auto data = authentication_data(in, static_cast<std::uint16_t>(0x80 + noise.pick(8))); data) {
            EXPECT_LE(data.value().size(), in.size());
        }
        if (const auto split = split_response(in); split) {
            // The two bytes missing from the data are the status word that ends a response.
            EXPECT_EQ(split.value().data.size() + 2, in.size());
        }
        if (const auto apdu = command_apdu(0, 0xB0, 0, 0, in, noise.pick(2) == 1, 0); apdu) {
            // A short command is at most 4 header bytes, 1 length byte, 255 data bytes and 1
            // expected-length byte, 261 in all. Inputs of up to 300 bytes must therefore produce
            // an error once they no longer fit.
            EXPECT_LE(apdu.value().size(), 261u);
        }
        if (const auto ga = general_authenticate(noise.pick(2) == 1, 0x81, in); ga) {
            EXPECT_LE(ga.value().size(), 261u);
        }
        // Half the attempts use exactly 10 bytes, the length of an encoded protocol identifier, so
        // that more than the length check is reached.
        if (const auto p = parse_protocol_oid(noise.pick(2) == 0 ? noise.exactly(10) : in); p) {
            EXPECT_EQ(protocol_oid(p.value()).size(), 10u);
        }
        const std::string text(in.begin(), in.end());
        (void)hex_decode(text);
        if (const auto can = password_bytes(PacePassword{PacePassword::Can{text}}); can) {
            EXPECT_LE(can.value().size(), text.size());
        }
    }
}

TEST(HostileInput, CiphersAndIntegratedMapping)
{
    Noise noise(2);
    for (int i = 0; i < ROUNDS; ++i) {
        const CipherSuite s = noise.suite();
        const Bytes key = noise.near(key_length(s));
        const Bytes iv = noise.near(block_size(s));
        const Bytes data = noise.bytes();
        if (const auto e = cbc_encrypt(s, key, iv, data); e) {
            EXPECT_EQ(e.value().size(), data.size());
        }
        if (const auto d = cbc_decrypt(s, key, iv, data); d) {
            EXPECT_EQ(d.value().size(), data.size());
        }
        if (const auto m = mac(s, key, data); m) {
            EXPECT_EQ(m.value().size(), MAC_BYTES);
        }
        if (const auto u = unpad(data); u) {
            // Strictly smaller, because removing the padding takes away at least the marker byte.
            EXPECT_LT(u.value().size(), data.size());
        }
        // The nonce is 32 bytes for AES-192 and AES-256 and 16 for the other two suites, so it
        // does not simply follow the key length, which is 24 for AES-192.
        const std::size_t l = s == CipherSuite::Aes192 || s == CipherSuite::Aes256 ? 32 : 16;
        const Bytes nonce_s = noise.near(l);
        const Bytes nonce_t = noise.near(key_length(s));
        const Bytes prime = noise.bytes(64);
        if (const auto x = im_nonce(s, nonce_s, nonce_t, prime); x) {
            // The result is as wide as the prime, whatever its value. Random bytes here may be
            // empty, even or zero, and those must not cause a crash.
            EXPECT_EQ(x.value().size(), prime.size());
        }
    }
}

TEST(HostileInput, ModpOperations)
{
    Noise noise(3);
    const Modp standard = modp_1024_160();
    for (int i = 0; i < ROUNDS; ++i) {
        const Modp random_group{.p = noise.bytes(), .g = noise.bytes(), .q = noise.bytes(24)};
        // Both operands are const objects of the same type, so the reference binds to one of them
        // without a copy, and both outlive its use.
        const Modp& group = noise.pick(2) == 0 ? standard : random_group;
        const Bytes a = noise.near(group.p.size());
        // Twenty bytes is the size of the 160-bit subgroup order of the standard group.
        const Bytes b = noise.near(20);
        (void)dh_check_public(group, a);
        if (const auto r = dh_power(group.p, a, b); r) {
            EXPECT_EQ(r.value().size(), group.p.size());
        }
        if (const auto r = dh_shared_secret(group, b, a); r) {
            EXPECT_EQ(r.value().size(), group.p.size());
        }
        if (const auto r = dh_map_generator(group, b, a); r) {
            EXPECT_EQ(r.value().size(), group.p.size());
        }
        // Key generation only on the standard group: the sampling loop's
        // termination depends on a genuine subgroup order.
        velmora::test::ScriptedEntropy entropy(noise.exactly(20 * 64));
        const Bytes gen = noise.near(standard.p.size());
        // The script holds 64 times 20 bytes. If sampling used them all up, ScriptedEntropy would
        // throw and the test would fail instead of looping on.
        if (const auto pair = generate_key_pair(standard, entropy, ByteView(gen)); pair) {
            EXPECT_EQ(pair.value().public_key.size(), standard.p.size());
        }
    }
}

TEST(HostileInput, CurveOperations)
{
    Noise noise(4);
    for (int i = 0; i < ROUNDS; ++i) {
        const Curve c = noise.curve();
        const std::size_t size = curve_size(c);
        Bytes point = noise.near(1 + 2 * size);
        // A random first byte is 04 only once in 256 times, so without this step few points would
        // get past the encoding check to the curve equation. The empty check must come first,
        // since point[0] needs a byte to exist.
        if (!point.empty() && noise.pick(2) == 0) {
            point[0] = 0x04;
        }
        const Bytes scalar = noise.near(size);
        (void)ec_scalar(c, scalar);
        (void)ec_decode_point(c, point);
        if (const auto r = ec_public_key(c, scalar, ByteView(point)); r) {
            EXPECT_EQ(r.value().size(), 1 + 2 * size);
        }
        if (const auto r = ec_shared_point(c, scalar, point); r) {
            EXPECT_EQ(r.value().size(), 1 + 2 * size);
        }
        if (const auto r = ec_map_generator(c, noise.bytes(), point); r) {
            EXPECT_EQ(r.value().size(), 1 + 2 * size);
        }
        // A valid H with an arbitrary nonce of any length always maps.
        const Bytes h = ec_public_key(c, hx("03"), std::nullopt).value();
        const Bytes nonce = noise.bytes();
        const auto mapped = ec_map_generator(c, nonce, h);
        // H is 3G, so only a nonce congruent to -3 modulo the order cancels it and gives the point
        // at infinity. No other error is acceptable, whatever the length of the nonce.
        EXPECT_TRUE(mapped.ok() || mapped.error() == MrtdError::bad_public_key("mapped generator is the point at infinity"));
    }
}

} } // namespace

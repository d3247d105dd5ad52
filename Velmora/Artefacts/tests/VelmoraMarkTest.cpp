/*
 * Drives VelmoraMark and ScanCard with key bytes and checks the text, numbers and failures that
 * come out. Some tests call make with the key alone and so run the real engine; others pass a
 * scripted function in its place, which allows statuses and texts to be chosen by the test. The
 * scripted answers follow a query call that reports a length and then a fill call that delivers
 * the text. A test using the script must point the shared pointer at its own Script first and
 * rewind the call counter whenever it loads new results.
 */
#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Style/PathText.h"

#include "blake3.h"

#include <cstring>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;
using velmora::Bytes;

namespace {

// A stand-in for the engine's drawing entries that answers each call with
// the next scripted result.
struct Script {
    // Consumed in order, one per engine call, so a successful drawing takes two entries: the query
    // and the fill.
    std::vector<VelmoraRenderResult> results;
    std::string text;
    // Index of the next result. It has to return to 0 when results are replaced, or the next call
    // starts past the new entries.
    size_t calls = 0;
};
// The scripted function gets no context argument, so it finds its script here. It points at a
// local of the running test and is cleared before that local goes away.
Script* script = nullptr;

// Ignores the key and answers purely from the script. A call beyond the scripted ones throws
// std::out_of_range from at(), so a surplus engine call shows up as a failed test and not as a
// stray read.
VelmoraRenderResult scripted(const uint8_t*, uint32_t, uint8_t* dst, uint32_t cap)
{
    VelmoraRenderResult r = script->results.at(script->calls++);
    // Text is delivered just on a successful fill with enough room. The amount copied comes from
    // the text and not from the result's length, so the two must be kept equal by hand in each
    // script.
    if (dst != nullptr && r.status == 0 && cap >= script->text.size()) {
        std::memcpy(dst, script->text.data(), script->text.size());
    }
    return r;
}

// Value-initialising first leaves the fields not set here at zero. Query answers can leave the
// width out, since the tests expect the width given by the fill.
VelmoraRenderResult result(int32_t status, uint64_t id, uint32_t length, int64_t width = 0)
{
    VelmoraRenderResult r{};
    r.status = status;
    r.mark_id = id;
    r.width = width;
    r.amplitude = 256;
    r.length = length;
    return r;
}

// Repeatable filler, not a real key: byte i is i * 7 + 3 modulo 256, so it runs 3, 10, 17 and
// wraps from 255 at index 36 to 6 at index 37.
Bytes keyLike(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return b;
}

} // namespace

// Tests both sides of each limit: 1 and 4096 bytes are the ends of the accepted range, 0 and 4097
// the nearest refused sizes.
TEST(VelmoraMarkTest, MaterialLengthLimits)
{
    struct Case {
        const char* name;
        size_t size;
        bool accepted;
    };
    for (const Case& c : {Case{"empty", 0, false}, Case{"one byte", 1, true}, Case{"4096 bytes", 4096, true},
                          Case{"4097 bytes", 4097, false}}) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            const VelmoraMark::Mark mark = VelmoraMark::make(keyLike(c.size));
            EXPECT_EQ(mark.locator.size(), 16);
        } else {
            try {
                VelmoraMark::make(keyLike(c.size));
                // Reached just when make returned normally. An exception of another type is not
                // caught below and fails the test too.
                ADD_FAILURE() << "accepted";
            } catch (const VelmoraMark::Failure& failure) {
                EXPECT_EQ(failure.kind(), VelmoraMark::Failure::Kind::badArguments);
                EXPECT_EQ(failure.sentence(), "velmora-core rejected the identity material.");
            }
        }
    }
}

TEST(VelmoraMarkTest, SameMaterialSameMarkAndThePathEndsAtTheWidth)
{
    const Bytes key = keyLike(91);
    const VelmoraMark::Mark a = VelmoraMark::make(key);
    const VelmoraMark::Mark b = VelmoraMark::make(key);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.path.startsWith(QStringLiteral("M0 0")));
    EXPECT_FALSE(a.path.endsWith(QLatin1Char(' ')));
    const auto points = pathPoints(a.path);
    // Must stop the test when it fails, because back() on an empty list is undefined.
    ASSERT_GE(points.size(), 2u);
    // The trace comes back to the baseline, y = 0, exactly at the reported width, so the width can
    // be relied on as the drawing's right end.
    EXPECT_EQ(points.back(), QPointF(static_cast<double>(a.width), 0));
    for (QChar c : a.locator) {
        EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')));
    }
}

// Status 3 on the query means a buffer is wanted and is the normal way on; the same status on the
// fill is a failure. Status 2 also depends on the call: badArguments on the query, unexpected on
// the fill.
TEST(VelmoraMarkTest, TwoCallProtocolAndItsFailures)
{
    Script s;
    script = &s;
    s.text = "M0 0 L4 2 L8 0";
    // The id 171 is 0xab, which the locator shows padded to 16 hex digits. The length 14 is the
    // byte count of the text above.
    s.results = {result(3, 171, 14), result(0, 171, 14, 8)};
    const VelmoraMark::Mark mark = VelmoraMark::make(keyLike(91), &scripted);
    EXPECT_EQ(mark.locator, QStringLiteral("00000000000000ab"));
    EXPECT_EQ(mark.path, QStringLiteral("M0 0 L4 2 L8 0"));
    EXPECT_EQ(mark.width, 8);

    struct Case {
        const char* name;
        std::vector<VelmoraRenderResult> results;
        VelmoraMark::Failure::Kind kind;
        std::string sentence;
    };
    // The cases with a single result also prove that a failed query ends the exchange, since a
    // second call would run off the script.
    const Case cases[] = {
        {"refused on the query", {result(2, 0, 0)}, VelmoraMark::Failure::Kind::badArguments,
         "velmora-core rejected the identity material."},
        {"odd status on the query", {result(7, 0, 0)}, VelmoraMark::Failure::Kind::unexpected,
         "velmora-core returned status 7."},
        {"negative status", {result(-1, 0, 0)}, VelmoraMark::Failure::Kind::unexpected,
         "velmora-core returned status -1."},
        {"fill still wants a buffer", {result(3, 1, 14), result(3, 1, 14)}, VelmoraMark::Failure::Kind::unexpected,
         "velmora-core returned status 3."},
        {"fill refused", {result(3, 1, 14), result(2, 0, 0)}, VelmoraMark::Failure::Kind::unexpected,
         "velmora-core returned status 2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.calls = 0;
        s.results = c.results;
        try {
            VelmoraMark::make(keyLike(91), &scripted);
            ADD_FAILURE() << "no failure";
        } catch (const VelmoraMark::Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
            EXPECT_EQ(failure.sentence(), c.sentence);
        }
    }

    // Text that is not UTF-8 is kept, with the bad byte replaced.
    s.calls = 0;
    // The space after \xff also ends the hex escape; a hex digit there would be read as part of
    // it. The text is 9 bytes, matching the scripted length.
    s.text = "M0 0 L\xff 1";
    s.results = {result(3, 2, 9), result(0, 2, 9, 1)};
    EXPECT_EQ(VelmoraMark::make(keyLike(91), &scripted).path, QStringLiteral("M0 0 L\uFFFD 1"));
    script = nullptr;
}

TEST(VelmoraMarkTest, DemonstrationIsFixedAndMadeOnce)
{
    const auto& first = VelmoraMark::demonstration();
    ASSERT_TRUE(first.has_value());
    // Comparing addresses, not values, shows that both calls hand out the same stored object.
    EXPECT_EQ(&first, &VelmoraMark::demonstration());

    // The key is a P-256 public key in DER, and the locator is the first eight
    // bytes of its BLAKE3 hash.
    const auto key = VelmoraMark::demonstrationKey();
    ASSERT_TRUE(key.has_value());
    ASSERT_EQ(key->size(), 91u);
    uint8_t hash[8];
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, key->data(), key->size());
    // BLAKE3 output can be cut to any length, and a shorter output is a prefix of a longer one, so
    // asking for 8 bytes gives the first eight of the usual 32.
    blake3_hasher_finalize(&hasher, hash, sizeof hash);
    QString expected;
    for (uint8_t b : hash) {
        // Two digits per byte keep leading zeros: 0x05 adds "05". Without the padding the string
        // could be shorter than the 16-digit locator.
        expected += QString::asprintf("%02x", b);
    }
    EXPECT_EQ(first->locator, expected);
    // The same on every run and machine.
    EXPECT_EQ(first->locator, QStringLiteral("d28b4f400289a1a6"));
    // The demonstration gets no special treatment: making a mark from its key in the ordinary way
    // gives an equal one.
    EXPECT_EQ(*first, VelmoraMark::make(*key));
}

TEST(ScanCardTest, MadeFromTheEngineAndStable)
{
    const Bytes key = *VelmoraMark::demonstrationKey();
    const ScanCard card = ScanCard::make(key);
    EXPECT_EQ(card, ScanCard::make(key));
    EXPECT_EQ(card.viewBox.size(), 4u);
    EXPECT_TRUE(card.tracePath.startsWith(QLatin1Char('M')));
    EXPECT_FALSE(card.anchorPaths.isEmpty());
    EXPECT_FALSE(card.cornerPaths.isEmpty());

    try {
        ScanCard::make(Bytes());
        ADD_FAILURE() << "accepted";
    } catch (const ScanCard::Failure& failure) {
        EXPECT_EQ(failure.kind(), ScanCard::Failure::Kind::badArguments);
        EXPECT_EQ(failure.sentence(), "velmora-core rejected the identity material.");
    }
}

// Two different failures: an engine status that stays at 3 on the fill is unexpected, while a
// successful fill whose JSON object lacks the card's keys is malformed.
TEST(ScanCardTest, EngineStatusesAndMalformedGeometry)
{
    Script s;
    script = &s;
    s.results = {result(3, 1, 4), result(3, 1, 4)};
    try {
        ScanCard::make(keyLike(91), &scripted);
        ADD_FAILURE();
    } catch (const ScanCard::Failure& failure) {
        EXPECT_EQ(failure.kind(), ScanCard::Failure::Kind::unexpected);
        EXPECT_EQ(failure.sentence(), "velmora-core returned status 3.");
    }
    s.calls = 0;
    s.text = "{}";
    s.results = {result(3, 1, 2), result(0, 1, 2)};
    try {
        ScanCard::make(keyLike(91), &scripted);
        ADD_FAILURE();
    } catch (const ScanCard::Failure& failure) {
        EXPECT_EQ(failure.kind(), ScanCard::Failure::Kind::malformed);
        EXPECT_EQ(failure.sentence(), "The card geometry did not parse.");
    }
    script = nullptr;
}

TEST(ScanCardTest, WireDecoding)
{
    // Left without its outer braces so that an unknown key can be appended, which decoding must
    // ignore.
    const std::string base = R"("trace_path":"M0 0 L1 1","anchor_paths":["M0 0 L1 0 L0 1"],"corner_paths":[],)"
                              R"("check_paths":["M2 2 L3 3"],"view_box":[-1,-2,30,10])";
    const ScanCard card = ScanCard::fromWire(QByteArray::fromStdString("{" + base + R"(,"extra":true})"));
    EXPECT_EQ(card.tracePath, QStringLiteral("M0 0 L1 1"));
    EXPECT_EQ(card.anchorPaths, QStringList{QStringLiteral("M0 0 L1 0 L0 1")});
    EXPECT_EQ(card.checkPaths.size(), 1);
    // The parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(card.viewBox, (std::vector<qint64>{-1, -2, 30, 10}));

    // The entries cover a missing key, a wrong type, a number among the path strings, a fractional
    // box entry, an integer too large for qint64 (2^64 - 1), an array at the top level, and input
    // that is not JSON or is empty.
    const char* bad[] = {
        R"({"trace_path":"M0 0","anchor_paths":[],"corner_paths":[],"view_box":[0,0,1,1]})", // no check_paths
        R"({"trace_path":5,"anchor_paths":[],"corner_paths":[],"check_paths":[],"view_box":[0,0,1,1]})",
        R"({"trace_path":"","anchor_paths":[1],"corner_paths":[],"check_paths":[],"view_box":[0,0,1,1]})",
        R"({"trace_path":"","anchor_paths":[],"corner_paths":[],"check_paths":[],"view_box":[0,0.5,1,1]})",
        R"({"trace_path":"","anchor_paths":[],"corner_paths":[],"check_paths":[],"view_box":[0,0,1,18446744073709551615]})",
        R"([1,2,3])",
        "not json",
        "",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        try {
            ScanCard::fromWire(QByteArray(json));
            ADD_FAILURE() << "decoded";
        } catch (const ScanCard::Failure& failure) {
            EXPECT_EQ(failure.kind(), ScanCard::Failure::Kind::malformed);
        }
    }
}

} } // namespace

/*
 * Checks the two drawing functions of the C interface, which turn a block of material bytes into a
 * mark path or into a JSON description of a card. Both share one signature, so most tests run the
 * same steps over a table of the two. A caller first asks for the size with no buffer, then calls
 * again with a buffer of at least that length; the helper drawn() follows this order. The tests
 * cover that protocol, the refusal record, the length limits, agreement between the two outputs,
 * one fixed mark number and calls from several threads.
 */
#include "velmora-decode/velmora_engine.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

namespace {

using DrawFn = VelmoraRenderResult (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);

// The name is used in trace messages only, to show which function failed.
struct Entry {
    const char* name;
    DrawFn fn;
};

const Entry ENTRIES[] = {
    {"velmora_render_mark", velmora_render_mark},
    {"velmora_scan_card", velmora_scan_card},
};

// Makes repeatable bytes that step by 31 and wrap at 256: seed 7 gives 7, 38, 69 and so on, and
// index 9 gives 286 - 256 = 30.
std::vector<uint8_t> material_of(std::size_t n, uint8_t seed = 7)
{
    std::vector<uint8_t> m(n);
    for (std::size_t i = 0; i < n; ++i) {
        m[i] = static_cast<uint8_t>(seed + 31 * i);
    }
    return m;
}

// Runs the size query, then fills a buffer of exactly that size.
std::string drawn(DrawFn fn, const std::vector<uint8_t>& material)
{
    // These checks are EXPECT and not ASSERT because GoogleTest's fatal assertions need a function
    // that returns void.
    const VelmoraRenderResult q = fn(material.data(), static_cast<uint32_t>(material.size()), nullptr, 0);
    EXPECT_EQ(q.status, VELMORA_RENDER_NEED_BUFFER);
    // The reported length has no terminator in it, so the string is exactly as long as the text.
    std::string text(q.length, '\0');
    const VelmoraRenderResult r =
        fn(material.data(), static_cast<uint32_t>(material.size()), reinterpret_cast<uint8_t*>(text.data()), q.length);
    EXPECT_EQ(r.status, VELMORA_RENDER_WRITTEN);
    return text;
}

// A refusal carries no partial result: apart from the status, the fields checked here are zero.
void expect_refusal(const VelmoraRenderResult& r)
{
    EXPECT_EQ(r.status, VELMORA_RENDER_REFUSED);
    EXPECT_EQ(r.mark_id, 0u);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.amplitude, 0u);
    EXPECT_EQ(r.length, 0u);
}

} // namespace

// Goes through the buffer sizes around the exact length. Whether or not text is written, the
// record must report the same length, mark number and width as the size query.
TEST(EngineDrawing, SizeQueryProtocol)
{
    const auto material = material_of(91);
    const uint8_t sentinel = 0xA5;
    for (const auto& e : ENTRIES) {
        SCOPED_TRACE(e.name);
        const VelmoraRenderResult q = e.fn(material.data(), 91, nullptr, 0);
        ASSERT_EQ(q.status, VELMORA_RENDER_NEED_BUFFER);
        ASSERT_GT(q.length, 0u);
        EXPECT_EQ(q.amplitude, 256u);
        EXPECT_NE(q.mark_id, 0u);

        struct Case {
            const char* name;
            uint32_t capacity;
            bool null_buffer;
            int32_t status;
        };
        // The capacities derive from the length just queried, so the edges lie exactly one byte
        // short and exactly enough for each function.
        const Case cases[] = {
            {"null buffer with a capacity", q.length, true, VELMORA_RENDER_NEED_BUFFER},
            {"buffer with capacity 0", 0, false, VELMORA_RENDER_NEED_BUFFER},
            {"one byte short", q.length - 1, false, VELMORA_RENDER_NEED_BUFFER},
            {"exact", q.length, false, VELMORA_RENDER_WRITTEN},
            {"larger", q.length + 100, false, VELMORA_RENDER_WRITTEN},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Guard bytes past the stated capacity show any overrun.
            std::vector<uint8_t> buffer(static_cast<std::size_t>(c.capacity) + 16, sentinel);
            // In the null case the buffer still exists but is not passed, so the sentinel check
            // below holds for it as well.
            const VelmoraRenderResult r =
                e.fn(material.data(), 91, c.null_buffer ? nullptr : buffer.data(), c.capacity);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.length, q.length);
            EXPECT_EQ(r.mark_id, q.mark_id);
            EXPECT_EQ(r.width, q.width);
            EXPECT_EQ(r.amplitude, 256u);
            // If nothing was written, the whole buffer must still hold the sentinel. With a larger
            // buffer, the 100 spare bytes and the 16 guard bytes must both be unchanged.
            const std::size_t written = r.status == VELMORA_RENDER_WRITTEN ? q.length : 0;
            for (std::size_t i = written; i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], sentinel) << "byte " << i << " was touched";
            }
            if (written) {
                // One byte is enough to tell the outputs apart: a path starts with a move command,
                // the card with a JSON object.
                EXPECT_EQ(buffer[0], e.fn == velmora_render_mark ? 'M' : '{');
            }
        }
    }
}

TEST(EngineDrawing, MalformedArgumentsGetTheRefusalRecord)
{
    // One byte more than the longest accepted material of 4096 bytes.
    const auto big = material_of(4097);
    uint8_t buffer[64];
    struct Case {
        const char* name;
        const uint8_t* material;
        uint32_t length;
        uint8_t* dst;
        uint32_t cap;
    };
    // The last case claims far more bytes than the array holds, so the length has to be rejected
    // before any material is read.
    const Case cases[] = {
        {"null material", nullptr, 91, nullptr, 0},
        {"null material with a buffer", nullptr, 91, buffer, sizeof buffer},
        {"empty material", big.data(), 0, nullptr, 0},
        {"4097 bytes", big.data(), 4097, nullptr, 0},
        {"largest 32-bit length", big.data(), 0xFFFFFFFFu, buffer, sizeof buffer},
    };
    for (const auto& e : ENTRIES) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << e.name << ": " << c.name);
            // Filled again for each call, so that a write is blamed on the case that made it.
            std::fill(std::begin(buffer), std::end(buffer), 0x5A);
            expect_refusal(e.fn(c.material, c.length, c.dst, c.cap));
            for (uint8_t b : buffer) {
                ASSERT_EQ(b, 0x5A);
            }
        }
    }
}

TEST(EngineDrawing, MaterialLengthBounds)
{
    for (const auto& e : ENTRIES) {
        // The shortest and the longest accepted length, with a common size between them.
        for (std::size_t n : {std::size_t{1}, std::size_t{91}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << e.name << " with " << n << " bytes");
            const auto material = material_of(n);
            // Drawn twice to show that the output depends on the material alone.
            const std::string a = drawn(e.fn, material);
            const std::string b = drawn(e.fn, material);
            EXPECT_EQ(a, b);
            // The text is a single line without zero bytes, so a caller may add its own terminator
            // or use it as one record.
            EXPECT_EQ(a.find('\n'), std::string::npos);
            EXPECT_EQ(a.find('\0'), std::string::npos);
        }
    }
}

TEST(EngineDrawing, MarkAndCardAgree)
{
    const auto material = material_of(91, 3);
    const VelmoraRenderResult mark = velmora_render_mark(material.data(), 91, nullptr, 0);
    const VelmoraRenderResult card = velmora_scan_card(material.data(), 91, nullptr, 0);
    EXPECT_EQ(mark.mark_id, card.mark_id);
    EXPECT_GT(mark.width, 0);
    // The card reports no width of its own, unlike the mark.
    EXPECT_EQ(card.width, 0);

    const std::string path = drawn(velmora_render_mark, material);
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(path.rfind("M0 0 L", 0), 0u);
    // The path must end on the baseline at the same width as the record reports, which ties the
    // text to the numbers.
    EXPECT_TRUE(path.ends_with(" L" + std::to_string(mark.width) + " 0")) << path;

    const auto json = nlohmann::json::parse(drawn(velmora_scan_card, material));
    ASSERT_TRUE(json.is_object());
    // The five members are the ones read below, so an added or dropped member shows up here.
    EXPECT_EQ(json.size(), 5u);
    EXPECT_EQ(json["trace_path"].get<std::string>().rfind("M0 0 L32 0 L80 64 L128 0", 0), 0u);
    EXPECT_EQ(json["anchor_paths"].size(), 3u);
    EXPECT_EQ(json["corner_paths"].size(), 4u);
    EXPECT_EQ(json["check_paths"].size(), 8u);
    EXPECT_EQ(json["view_box"], nlohmann::json::parse("[-32,-96,8688,256]"));
}

// Pins the number for the bytes of "abc". A change in how numbers are derived would alter both
// functions alike, and the agreement test could not notice it.
TEST(EngineDrawing, KnownMarkNumber)
{
    const uint8_t abc[] = {0x61, 0x62, 0x63};
    EXPECT_EQ(velmora_render_mark(abc, 3, nullptr, 0).mark_id, 0x6437B3AC38465133ull);
    EXPECT_EQ(velmora_scan_card(abc, 3, nullptr, 0).mark_id, 0x6437B3AC38465133ull);
}

TEST(EngineDrawing, ConcurrentCallsShareNothing)
{
    std::vector<std::vector<uint8_t>> materials;
    std::vector<std::string> expected;
    for (uint8_t seed = 0; seed < 4; ++seed) {
        materials.push_back(material_of(91, seed));
        // Expected texts are drawn one after another before any thread starts.
        expected.push_back(drawn(velmora_scan_card, materials.back()) + drawn(velmora_render_mark, materials.back()));
    }
    // Sized in advance, so each thread writes to its own element and needs no lock.
    std::vector<std::string> got(materials.size());
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < materials.size(); ++t) {
        // The index is captured by value because the loop changes it. The vectors are captured by
        // reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                got[t] = drawn(velmora_scan_card, materials[t]) + drawn(velmora_render_mark, materials[t]);
                // Stops at the first difference and leaves the wrong text in place, so the
                // comparison after the joins reports it.
                if (got[t] != expected[t]) {
                    return;
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(got, expected);
}

} } // namespace

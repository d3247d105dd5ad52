/*
 * Checks the stored JSON form of a holder's mark and the store that keeps it. Two fixtures, one
 * without a card and one with, are encoded, compared with exact bytes and read back; hand-written
 * JSON then probes what reading refuses. The store tests watch writes through a counting set of
 * defaults, except one that goes through the app-group suite under a temporary home. The last test
 * damages good bytes at random and requires whatever still reads to survive a second round trip.
 */
#include "VelmoraHome/HolderMark/HolderMark.h"

#include "VelmoraVault/HolderMark/Polyline.h"
#include "tests/support/common/CountingDefaults.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

HolderMark plainMark() { return HolderMark{"0123456789abcdef", {"M10 20 L30 40", 3}, std::nullopt}; }

// The empty checks list and the minimum y of -2 put an empty array and a negative number into the
// expected bytes.
HolderMark cardMark()
{
    HolderMark mark = plainMark();
    mark.card = HolderMark::Card{"M0 0 L5 5", {"M1 1 L2 2 Z"}, {"M3 3 L4 4", "M5 5 L6 6"}, {}, {0, -2, 100, 50}};
    return mark;
}

std::optional<HolderMark> read(const std::string& json) { return HolderMark::fromData(bytesOf(json)); }

using test::CountingDefaults;

} // namespace

TEST(HolderMark, StoredBytesHaveSortedKeysAndANullCard)
{
    // The whole text is compared, so a changed key order, added white space or a dropped null card
    // fails here even if reading would still accept it.
    EXPECT_EQ(textOf(plainMark().encoded()),
              R"({"card":null,"locator":"0123456789abcdef","trace":{"path":"M10 20 L30 40","width":3},"v":1})");
    EXPECT_EQ(textOf(cardMark().encoded()),
              R"({"card":{"anchors":["M1 1 L2 2 Z"],"checks":[],"corners":["M3 3 L4 4","M5 5 L6 6"],)"
              R"("trace":"M0 0 L5 5","view_box":[0,-2,100,50]},"locator":"0123456789abcdef",)"
              R"("trace":{"path":"M10 20 L30 40","width":3},"v":1})");
    EXPECT_EQ(HolderMark::fromData(plainMark().encoded()), plainMark());
    const auto card = HolderMark::fromData(cardMark().encoded());
    // ASSERT rather than EXPECT, because the lines below dereference the optional and must not run
    // when it is empty.
    ASSERT_EQ(card, cardMark());
    EXPECT_EQ(card->card->viewBoxY(), -2.0);
    EXPECT_EQ(card->card->viewBoxWidth(), 100.0);
}

TEST(HolderMark, AnythingButTheExactShapeReadsAsNone)
{
    const std::string trace = R"("trace":{"path":"M10 20","width":3})";
    // Left open after the comma, so that each case using it supplies its own view box and closing
    // brace.
    const std::string card = R"("card":{"anchors":[],"checks":[],"corners":[],"trace":"M0 0",)";
    struct Case {
        const char* name;
        std::string json;
    };
    // Each object below departs from a readable mark in the one way its name gives, so a case that
    // starts to read points at the check that was lost.
    const Case cases[] = {
        {"no card key", R"({"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"a further key", R"({"card":null,"extra":1,"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"version 2", R"({"card":null,"locator":"0123456789abcdef",)" + trace + R"(,"v":2})"},
        {"version as text", R"({"card":null,"locator":"0123456789abcdef",)" + trace + R"(,"v":"1"})"},
        {"upper-case locator", R"({"card":null,"locator":"0123456789ABCDEF",)" + trace + R"(,"v":1})"},
        {"15-character locator", R"({"card":null,"locator":"0123456789abcde",)" + trace + R"(,"v":1})"},
        {"17-character locator", R"({"card":null,"locator":"0123456789abcdef0",)" + trace + R"(,"v":1})"},
        {"zero width", R"({"card":null,"locator":"0123456789abcdef","trace":{"path":"M1 2","width":0},"v":1})"},
        {"bad trace path", R"({"card":null,"locator":"0123456789abcdef","trace":{"path":"M1","width":1},"v":1})"},
        {"width as text", R"({"card":null,"locator":"0123456789abcdef","trace":{"path":"M1 2","width":"1"},"v":1})"},
        {"three view box entries", R"({)" + card + R"("view_box":[0,0,10]},"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"zero view box height", R"({)" + card + R"("view_box":[0,0,10,0]},"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"fractional view box", R"({)" + card + R"("view_box":[0,0,10,1.5]},"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"card missing a key", R"({"card":{"anchors":[],"checks":[],"trace":"M0 0","view_box":[0,0,1,1]},"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"bad check path", R"({"card":{"anchors":[],"checks":["Z"],"corners":[],"trace":"M0 0","view_box":[0,0,1,1]},"locator":"0123456789abcdef",)" + trace + R"(,"v":1})"},
        {"an array", "[1]"},
        {"not JSON", "{"},
    };
    for (const Case& c : cases) {
        // All cases share one assertion, so the name is what tells a failing case from the others.
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(read(c.json).has_value());
    }
    // Unknown keys inside the trace and card are ignored.
    EXPECT_TRUE(read(R"({"card":null,"locator":"0123456789abcdef","trace":{"path":"M1 2","width":1,"x":0},"v":1})"));
}

TEST(HolderMark, ReadsAtMostTheLargestStoredSize)
{
    std::string json = textOf(plainMark().encoded());
    // Trailing spaces are legal JSON, so the padding changes the size and nothing else. The
    // subtraction is unsigned and relies on the encoded mark being shorter than the limit.
    json.append(HolderMark::maxBytes - json.size(), ' ');
    ASSERT_EQ(json.size(), 262144u);
    EXPECT_EQ(read(json), plainMark());
    // One byte more, 262145, is refused although the JSON is still well formed: the limit itself
    // is included.
    EXPECT_FALSE(read(json + " ").has_value());
}

TEST(HolderMark, GroupsOfFour)
{
    // Ten characters split as 4, 4 and 2, with no space after the short last group.
    EXPECT_EQ(HolderMark::grouped("abcdefghij"), "abcd efgh ij");
    EXPECT_EQ(HolderMark::grouped("0123456789abcdef"), "0123 4567 89ab cdef");
    EXPECT_EQ(HolderMark::grouped(""), "");
    EXPECT_EQ(plainMark().shortLocator(), "0123 4567");
}

TEST(HolderMarkStore, SavesOnlyChangesAndLeavesUnreadableBytesInPlace)
{
    auto defaults = std::make_shared<CountingDefaults>();
    HolderMarkStore store(defaults);
    EXPECT_FALSE(store.clear());
    EXPECT_FALSE(store.load().has_value());

    EXPECT_TRUE(store.save(plainMark()));
    // The second save finds equal bytes and returns false; the write count below shows that
    // nothing was written again.
    EXPECT_FALSE(store.save(plainMark()));
    EXPECT_EQ(defaults->writes, 1);
    EXPECT_EQ(store.load(), plainMark());

    // A mark that will not read back is stored all the same.
    HolderMark bad = plainMark();
    // Encoding does not check the width but reading demands a positive one, so zero gives bytes
    // that save and then fail to load.
    bad.trace.width = 0;
    EXPECT_TRUE(store.save(bad));
    EXPECT_FALSE(store.load().has_value());
    EXPECT_TRUE(defaults->string(HolderMarkStore::key).has_value());

    // Clearing works on the presence of a value, not on its being readable, so it also removes the
    // bad mark.
    EXPECT_TRUE(store.clear());
    EXPECT_FALSE(defaults->object(HolderMarkStore::key).has_value());

    HolderMarkStore absent(nullptr);
    EXPECT_FALSE(absent.save(plainMark()));
    EXPECT_FALSE(absent.load().has_value());
}

TEST(HolderMarkStore, KeptInTheAppGroupSuite)
{
    test::TempHome home;
    EXPECT_TRUE(HolderMarkStore().save(cardMark()));
    // A second store object loads the mark, so it can only come back through the suite that both
    // share.
    EXPECT_EQ(HolderMarkStore().load(), cardMark());
    EXPECT_TRUE(std::filesystem::exists(home.configHome() / "velmora" / "group.com.corvane.velmora.wallet.json"));
}

TEST(HolderMark, MangledStoredBytesReadAsNoneOrAsAMarkThatRoundTrips)
{
    // A fixed seed makes a failing round repeat on the next run.
    std::mt19937 random(20261212);
    const std::string stored = textOf(cardMark().encoded());
    for (int round = 0; round < 5000; ++round) {
        std::string text = stored;
        // The limit is drawn anew before every pass: the first edit always happens, a second
        // follows in two of three cases, and a third in one of three after that. The empty check
        // keeps the modulo below from dividing by zero after a cut at position 0.
        for (int edit = 0; edit < 1 + static_cast<int>(random() % 3) && !text.empty(); ++edit) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            // The literal has fifteen characters and its terminating zero, so index 15 is in range
            // and inserts a zero byte.
            case 1: text.insert(at, 1, "{}[]\",:0-e. MLZ"[random() % 16]); break;
            case 2: text.erase(at, 1 + random() % 4); break;
            default: text.resize(at); break;
            }
        }
        if (const auto mark = HolderMark::fromData(bytesOf(text))) {
            EXPECT_EQ(HolderMark::fromData(mark->encoded()), mark);
        }
        // The results are dropped on purpose: these calls only have to return for arbitrary bytes,
        // without a crash or an exception.
        Polyline::points(text);
        Polyline::isValid(text);
        HolderMark::grouped(text);
    }
}

} } // namespace

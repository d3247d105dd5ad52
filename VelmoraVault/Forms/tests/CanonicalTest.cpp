/*
 * Pins the exact bytes that the Canonical writer produces, since signatures and hashes depend on
 * every byte. Expected values are spelled out by hand as text or hex, so a writer that is merely
 * consistent with itself still fails. The tests go from list structure, through the quoting of
 * single texts, to the UTF-16 order used for sorting.
 */
#include "VelmoraVault/Forms/Canonical.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::Canonical::List;
using velmora::Canonical::Node;

namespace {

// Values must lie in 0 to 255, because the cast keeps just the low eight bits.
Bytes hexBytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

} // namespace

TEST(CanonicalTest, RendersListsCompactly)
{
    EXPECT_EQ(Canonical::bytes({}), bytesOf("[]"));
    // An empty text still takes its two quotation marks, so a list holding "" differs from the
    // empty list.
    EXPECT_EQ(Canonical::bytes({""}), hexBytes({0x5B, 0x22, 0x22, 0x5D}));

    // ["a",["b","c"],[]]: 18 bytes, nothing between the tokens.
    const List nested{"a", Node::list({"b", "c"}), Node::list({})};
    const Bytes written = Canonical::bytes(nested);
    EXPECT_EQ(textOf(written), R"(["a",["b","c"],[]])");
    EXPECT_EQ(written.size(), 18u);

    EXPECT_EQ(Canonical::render(Node("x")), "\"x\"");
    EXPECT_EQ(Canonical::render(Node::list({Node::list({Node::list({})})})), "[[[]]]");
}

TEST(CanonicalTest, QuotesEveryScalarByTheTable)
{
    const struct {
        const char* name;
        std::string text;
        std::string quoted;
    } cases[] = {
        {"slash is never escaped", "a/b", "\"a/b\""},
        {"DEL written raw", "\x7f", "\"\x7f\""},
        {"U+2028 written raw", "\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
        {"U+2029 written raw", "\xE2\x80\xA9", "\"\xE2\x80\xA9\""},
        {"backspace", "\b", "\"\\b\""},
        {"tab", "\t", "\"\\t\""},
        {"line feed", "\n", "\"\\n\""},
        {"form feed", "\f", "\"\\f\""},
        {"carriage return", "\r", "\"\\r\""},
        {"vertical tab as six bytes", "\x0b", "\"\\u000b\""},
        {"unit separator", "\x1f", "\"\\u001f\""},
        {"NUL", std::string(1, '\0'), "\"\\u0000\""},
        {"escape character", "\x1b", "\"\\u001b\""},
        {"quotation mark", "a\"b", "\"a\\\"b\""},
        {"backslash", "\\", "\"\\\\\""},
        {"precomposed e acute", "\xC3\xA9", "\"\xC3\xA9\""},
        {"decomposed e acute kept apart", "e\xCC\x81", "\"e\xCC\x81\""},
        {"astral scalar raw", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"no trimming or case change", " Ab ", "\" Ab \""},
        {"ill-formed byte as U+FFFD", "a\xFF", "\"a\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Canonical::quote(c.text), c.quoted);
        // Wrapping the same text in a one-item list checks that bytes() quotes exactly as quote()
        // does.
        EXPECT_EQ(Canonical::bytes({c.text}), bytesOf("[" + c.quoted + "]"));
    }
    // The six bytes of "a\"b" with its quotes.
    EXPECT_EQ(bytesOf(Canonical::quote("a\"b")), hexBytes({0x22, 0x61, 0x5C, 0x22, 0x62, 0x22}));
    EXPECT_EQ(bytesOf(Canonical::quote("\x0b")), hexBytes({0x22, 0x5C, 0x75, 0x30, 0x30, 0x30, 0x62, 0x22}));
}

TEST(CanonicalTest, SortsStablyInUtf16Order)
{
    struct Claim {
        std::string key;
        std::string reason;
    };
    // The two "b" entries share a key and differ in reason, which makes a swap of equal keys
    // visible.
    std::vector<Claim> claims{{"b", "first b"}, {"\xEF\xBD\x9E", "U+FF5E"}, {"a", "a"},
                              {"\xF0\x9F\x98\x80", "U+1F600"}, {"b", "second b"}, {"B", "capital"}};
    Canonical::sortByKey(claims, [](const Claim& c) -> const std::string& { return c.key; });
    std::vector<std::string> order;
    for (const auto& c : claims) order.push_back(c.reason);
    // U+1F600 starts with the surrogate D83D, which is below FF5E, so it sorts first. Comparing
    // UTF-8 bytes would reverse the two, since F0 is above EF.
    EXPECT_EQ(order, (std::vector<std::string>{"capital", "a", "first b", "second b", "U+1F600", "U+FF5E"}));

    // A prefix sorts before the longer text, and the empty text comes first.
    EXPECT_EQ(Canonical::sortedTexts({"ab", "a", "", "Z"}), (std::vector<std::string>{"", "Z", "a", "ab"}));
}

} } // namespace

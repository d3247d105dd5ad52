/*
 * Pins the exact text that JsonWriter produces, by comparing whole output strings instead of
 * parsed values. Small nlohmann::json values go through the compact, pretty, byte and
 * quoted-string calls, with options for slashes, null members and non-finite numbers. Expected
 * strings fix member order, spacing and number form, so a change to any of these fails here even
 * if the output is still valid JSON. Two tests also parse the output again, to show that the text
 * still carries the value.
 */
#include "VelmoraVault/Support/JsonWriter.h"

#include <limits>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;

TEST(JsonWriterTest, WritesCompactSortedAndWithoutNulls)
{
    // Members are sorted by byte value, so "Alpha" (A is 0x41) comes before "alpha" (a is 0x61). A
    // null member is left out, but a null array element stays, because removing it would shift the
    // elements after it. The double 3.0 is written as 3, while 0.5 keeps its fraction.
    json value = {{"zeta", 1},
                  {"Alpha", true},
                  {"alpha", json::array({1, "x", nullptr})},
                  {"absent", nullptr},
                  {"nested", {{"b", 2}, {"a", json::object()}, {"c", json::array()}}},
                  {"neg", -42},
                  {"half", 0.5},
                  {"whole", 3.0}};
    EXPECT_EQ(JsonWriter::write(value),
              R"({"Alpha":true,"alpha":[1,"x",null],"half":0.5,"neg":-42,"nested":{"a":{},"b":2,"c":[]},)"
              R"("whole":3,"zeta":1})");
}

TEST(JsonWriterTest, RequestBodiesCanKeepNullMembers)
{
    // Nulls sit at three places: a top-level member, a member of a nested object and an array
    // element.
    const json value = {{"previous_hash", nullptr}, {"a", {{"offer_id", nullptr}, {"x", 1}}}, {"list", {nullptr}}};
    EXPECT_EQ(JsonWriter::write(value, JsonWriter::Slashes::escaped, JsonWriter::Nulls::kept),
              R"({"a":{"offer_id":null,"x":1},"list":[null],"previous_hash":null})");
    // Dropping reaches into nested objects, so offer_id goes as well as previous_hash, but the
    // list keeps its null.
    EXPECT_EQ(JsonWriter::write(value, JsonWriter::Slashes::escaped, JsonWriter::Nulls::dropped),
              R"({"a":{"x":1},"list":[null]})");
    EXPECT_EQ(JsonWriter::writeBytes(value, JsonWriter::Slashes::plain, JsonWriter::Nulls::kept),
              bytesOf(R"({"a":{"offer_id":null,"x":1},"list":[null],"previous_hash":null})"));
}

TEST(JsonWriterTest, EscapesStringsAndChoosesSlashForm)
{
    const std::string text = std::string("a/b\"c\\d\b\f\n\r\t") + '\x01' + '\x1f' + "\x7f\xC3\xA9\xE2\x80\xA8";
    EXPECT_EQ(JsonWriter::quoted(text),
              "\"a\\/b\\\"c\\\\d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xE2\x80\xA8\"");
    EXPECT_EQ(JsonWriter::quoted("a/b", JsonWriter::Slashes::plain), "\"a/b\"");
    // Without a slash argument, write escapes every slash, as quoted does.
    EXPECT_EQ(JsonWriter::write(json{{"url", "https://x/y"}}), R"({"url":"https:\/\/x\/y"})");
    EXPECT_EQ(JsonWriter::write(json{{"url", "https://x/y"}}, JsonWriter::Slashes::plain),
              R"({"url":"https://x/y"})");
    // Ill-formed UTF-8 is replaced, never copied through.
    EXPECT_EQ(JsonWriter::quoted("a\xFF"), "\"a\xEF\xBF\xBD\"");
}

TEST(JsonWriterTest, OutputReadsBackToTheSameValue)
{
    json value = {{"k", "v/\u00e9\n"}, {"n", 1234567890123}, {"list", {"b", "a"}}, {"f", 1.25}};
    // Equality can hold because no member is null; a null one would be dropped on writing and
    // missing after the parse.
    EXPECT_EQ(json::parse(JsonWriter::write(value)), value);
    EXPECT_EQ(JsonWriter::writeBytes(json::array()), bytesOf("[]"));
}

TEST(JsonWriterTest, PrettyFormIndentsSortsAndLeavesOutNulls)
{
    // The object under "only_null" loses its one member but is itself kept, as an empty object.
    json value = {{"zeta", json::array({1, 2.5, nullptr})},
                  {"alpha", "a/b"},
                  {"absent", nullptr},
                  {"nested", {{"b", false}, {"a", json::object()}, {"c", json::array()}, {"gone", nullptr}}},
                  {"only_null", {{"x", nullptr}}}};
    // Empty objects and arrays stay on one line, and no newline follows the last brace.
    EXPECT_EQ(JsonWriter::writePretty(value), "{\n"
                                              "  \"alpha\": \"a\\/b\",\n"
                                              "  \"nested\": {\n"
                                              "    \"a\": {},\n"
                                              "    \"b\": false,\n"
                                              "    \"c\": []\n"
                                              "  },\n"
                                              "  \"only_null\": {},\n"
                                              "  \"zeta\": [\n"
                                              "    1,\n"
                                              "    2.5,\n"
                                              "    null\n"
                                              "  ]\n"
                                              "}");
    EXPECT_EQ(JsonWriter::writePretty(json(3.0)), "3");
    // The comparison is with the compact form and not with value itself, whose null members both
    // forms leave out.
    EXPECT_EQ(json::parse(JsonWriter::writePretty(value)), json::parse(JsonWriter::write(value)));
}

TEST(JsonWriterTest, NonFiniteNumbersFailOnlyWhenAskedTo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The infinity lies in an array inside two objects, so a check of the top level alone would
    // miss it.
    const json nested = {{"a", {{"b", json::array({1, inf})}}}};
    EXPECT_EQ(JsonWriter::writePretty(json::array({nan})), "[\n  null\n]");
    EXPECT_EQ(JsonWriter::write(nested), R"({"a":{"b":[1,null]}})");
    EXPECT_THROW(JsonWriter::writePretty(nested, JsonWriter::Slashes::escaped, JsonWriter::NonFinite::fail),
                 JsonWriter::NonFiniteNumber);
    EXPECT_THROW(JsonWriter::writePretty(json{{"x", -inf}}, JsonWriter::Slashes::plain, JsonWriter::NonFinite::fail),
                 JsonWriter::NonFiniteNumber);
    // 1e300 is huge but finite, so the strict mode accepts it. It keeps its exponent, although
    // smaller whole doubles such as 3.0 are written as plain integers.
    EXPECT_EQ(JsonWriter::writePretty(json{{"x", 1e300}}, JsonWriter::Slashes::plain, JsonWriter::NonFinite::fail),
              "{\n  \"x\": 1e+300\n}");
}

} } // namespace

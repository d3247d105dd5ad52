/*
 * Checks that JsonReader either gives the value nlohmann's own parser gives or refuses with one of
 * two sentences, one for excessive depth and one for everything else. The throwing call and the
 * discarding call must agree on each case. A last test copies and writes out a value at the depth
 * limit.
 */
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;

namespace {

// nested(2) gives "[[]]": the innermost array is empty, so the depth equals `levels`, and the text
// is twice as long.
std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

} // namespace

TEST(JsonReaderTest, EveryInputEndsInAValueOrTheReadersRefusal)
{
    struct Case {
        const char* name;
        std::string text;
        const char* sentence; // nullptr: reads
    };
    const Case cases[] = {
        {"object", R"({"a":[1,2.5,"x",null,true]})", nullptr},
        {"scalar at the top", "5", nullptr},
        {"as deep as allowed", nested(JsonReader::maxDepth), nullptr},
        {"one level too deep", nested(JsonReader::maxDepth + 1), "The data is nested too deeply."},
        {"100,000 levels", nested(100000), "The data is nested too deeply."},
        {"deep objects", [] {
             // Objects must count towards the depth limit as arrays do, hence 600 of them around a
             // single number.
             std::string text;
             for (int i = 0; i < 600; ++i) text += R"({"a":)";
             return text + "1" + std::string(600, '}');
         }(), "The data is nested too deeply."},
        {"cut off", R"({"a":[1,)", "The data is not valid JSON."},
        {"empty", "", "The data is not valid JSON."},
        {"number beyond a double", R"({"n":1e309})", "The data is not valid JSON."},
        {"negative number beyond a double", "-1e400", "The data is not valid JSON."},
        {"text after the value", "{} {}", "The data is not valid JSON."},
        {"not UTF-8", "\"\xc3\x28\"", "The data is not valid JSON."},
        {"lone surrogate", R"("\udc00")", "The data is not valid JSON."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.sentence == nullptr) {
            // The library's parser serves as the reference only for texts that are meant to be
            // read.
            EXPECT_EQ(JsonReader::parse(c.text), json::parse(c.text));
            EXPECT_FALSE(JsonReader::parseOrDiscarded(c.text).is_discarded());
            continue;
        }
        try {
            JsonReader::parse(c.text);
            ADD_FAILURE() << "read";
        } catch (const JsonReader::Unreadable& refusal) {
            EXPECT_EQ(refusal.sentence(), c.sentence);
        }
        // The same refusal without an exception: the caller has to test is_discarded() before
        // using the value.
        EXPECT_TRUE(JsonReader::parseOrDiscarded(c.text).is_discarded());
    }
}

TEST(JsonReaderTest, ValuesWithinTheBoundCopyAndWriteSafely)
{
    // Whatever it returns can be copied and written out by recursive code.
    const json value = JsonReader::parse(bytesOf(nested(JsonReader::maxDepth)));
    const json copy = value;
    // The input has no white space and dump() without an indent adds none, so the texts match
    // exactly.
    EXPECT_EQ(copy.dump(), nested(JsonReader::maxDepth));
}

} } // namespace

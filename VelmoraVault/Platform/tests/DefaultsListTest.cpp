/*
 * Checks how lists, and lists inside dictionaries, pass through the file-backed and in-memory
 * suites. Values are stored with set and read back typed, often through a second FileDefaults of
 * the same name, so that the answer has to come from the file they share. Other tests write the
 * JSON directly, to cover content that set was not given, and compare what the typed reads make of
 * it.
 */
#include "VelmoraVault/Platform/Defaults.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(DefaultsList, AListRoundTripsThroughTheFileAndReadsAsNothingElse)
{
    test::TempHome home;
    FileDefaults suite("lists");
    const Defaults::List stored{std::string("a"), std::int64_t{2}, true, 1.5};
    ASSERT_TRUE(suite.set("items", stored));

    // A second instance has seen none of the values passed to set, so a match here shows that the
    // element types survive in the JSON: 2 comes back as an integer, true as a boolean and 1.5 as
    // a double.
    FileDefaults again("lists");
    EXPECT_EQ(again.list("items"), stored);
    EXPECT_FALSE(again.string("items").has_value());
    EXPECT_FALSE(again.dictionary("items").has_value());
    EXPECT_FALSE(again.boolean("items"));
    EXPECT_EQ(again.integer("items"), 0);

    // Setting a key replaces its type along with its value, so the old list must not show through
    // behind the new text.
    ASSERT_TRUE(again.set("items", std::string("text")));
    EXPECT_FALSE(again.list("items").has_value());
}

// What this computer does not understand inside a list or dictionary (of
// every JSON kind) reads as Unknown, and goes back into the file as it was
// when what was read is written back.
TEST(DefaultsList, ValuesNotUnderstoodAreKeptAndWrittenBackAsTheyWere)
{
    test::TempHome home;
    FileDefaults suite("lists");
    std::filesystem::create_directories(suite.file().parent_path());
    // The number 18446744073709551615 is 2^64 - 1, beyond the signed 64-bit range. Inside a list
    // or dictionary it is expected as Unknown with its digits intact, since a saturated integer
    // would change the file when written back.
    const nlohmann::json stored = nlohmann::json::parse(R"({
        "known": ["a", {"x": 1}, ["b"], null, [], {}, 18446744073709551615, [["c", null], {"d": [1.5]}], "c"],
        "labels": {"k": "v", "n": [1], "o": {"p": 1}, "z": null, "e": {}, "m": ["x", 1], "big": 18446744073709551615,
                   "deep": [[{"q": [true, null]}]]}
    })");
    std::ofstream(suite.file(), std::ios::trunc) << stored.dump();
    using U = Defaults::Unknown;
    EXPECT_EQ(suite.list("known"),
              (Defaults::List{std::string("a"), U{R"({"x":1})"}, U{R"(["b"])"}, U{"null"}, U{"[]"}, U{"{}"},
                              U{"18446744073709551615"}, U{R"([["c",null],{"d":[1.5]}])"}, std::string("c")}));
    EXPECT_EQ(suite.dictionary("labels"),
              (Defaults::Dictionary{{"k", std::string("v")}, {"n", U{"[1]"}}, {"o", U{R"({"p":1})"}}, {"z", U{"null"}},
                                    {"e", U{"{}"}}, {"m", U{R"(["x",1])"}}, {"big", U{"18446744073709551615"}},
                                    {"deep", U{R"([[{"q":[true,null]}]])"}}}));

    // Writing another key, and writing back what was read, change nothing.
    ASSERT_TRUE(suite.set("other", true));
    ASSERT_TRUE(suite.set("known", *suite.list("known")));
    ASSERT_TRUE(suite.set("labels", *suite.dictionary("labels")));
    // Comparing parsed JSON catches an Unknown written back as a quoted string: the element
    // {"x":1} must return as an object, not as text that looks like one.
    std::ifstream in(suite.file());
    nlohmann::json expected = stored;
    expected["other"] = true;
    EXPECT_EQ(nlohmann::json::parse(in), expected);
}

TEST(DefaultsList, MemorySuiteKeepsListsAsGiven)
{
    MemoryDefaults suite;
    ASSERT_TRUE(suite.set("items", Defaults::List{std::string("x")}));
    EXPECT_EQ(suite.list("items"), (Defaults::List{std::string("x")}));
    EXPECT_FALSE(suite.list("missing").has_value());
}

TEST(DefaultsList, ADictionaryKeepsListsOfTextsInTheFileAndReadsThemBack)
{
    test::TempHome home;
    FileDefaults suite("lists");
    const Defaults::Dictionary index{{"0a1b", Defaults::Texts{"Lease", "2026-01-01T00:00:00.000Z"}},
                                     {"none", Defaults::Texts{}},
                                     {"plain", std::string("text")}};
    ASSERT_TRUE(suite.set("index", index));
    FileDefaults again("lists");
    EXPECT_EQ(again.dictionary("index"), index);

    // Written by hand: lists of texts read as such, lists of anything else
    // are kept as they are.
    {
        // The inner scope closes the stream, which flushes the text before the next read. The
        // instance that reads it was opened earlier, so it has to notice the changed file.
        std::ofstream out(suite.file(), std::ios::trunc);
        out << R"({"index":{"a":["x","y"],"b":["x",1],"c":[],"d":[["x"]],"e":"z"}})";
    }
    // One element that is not text makes the whole list Unknown, as ["x",1] shows. An empty list
    // counts as empty Texts here, whereas an empty list nested in a list reads as Unknown.
    EXPECT_EQ(again.dictionary("index"),
              (Defaults::Dictionary{{"a", Defaults::Texts{"x", "y"}},
                                    {"b", Defaults::Unknown{R"(["x",1])"}},
                                    {"c", Defaults::Texts{}},
                                    {"d", Defaults::Unknown{R"([["x"]])"}},
                                    {"e", std::string("z")}}));

    MemoryDefaults memory;
    ASSERT_TRUE(memory.set("index", index));
    EXPECT_EQ(memory.dictionary("index"), index);
}

} } // namespace

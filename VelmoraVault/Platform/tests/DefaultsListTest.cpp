#include "VelmoraVault/Platform/Defaults.h"

#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace velmora;

TEST(DefaultsList, AListRoundTripsThroughTheFileAndReadsAsNothingElse)
{
    test::TempHome home;
    FileDefaults suite("lists");
    const Defaults::List stored{std::string("a"), std::int64_t{2}, true, 1.5};
    ASSERT_TRUE(suite.set("items", stored));

    FileDefaults again("lists");
    EXPECT_EQ(again.list("items"), stored);
    EXPECT_FALSE(again.string("items").has_value());
    EXPECT_FALSE(again.dictionary("items").has_value());
    EXPECT_FALSE(again.boolean("items"));
    EXPECT_EQ(again.integer("items"), 0);

    ASSERT_TRUE(again.set("items", std::string("text")));
    EXPECT_FALSE(again.list("items").has_value());
}

TEST(DefaultsList, NestedValuesInAStoredFileAreLeftOutNotFatal)
{
    test::TempHome home;
    FileDefaults suite("lists");
    std::filesystem::create_directories(suite.file().parent_path());
    {
        std::ofstream out(suite.file(), std::ios::trunc);
        out << R"({"known":["a",{"x":1},["b"],null,"c"],"labels":{"k":"v","n":[1],"o":{"p":1}}})";
    }
    EXPECT_EQ(suite.list("known"), (Defaults::List{std::string("a"), std::string("c")}));
    EXPECT_EQ(suite.dictionary("labels"), (Defaults::Dictionary{{"k", std::string("v")}}));
    // Writing one key keeps the others as they were read.
    ASSERT_TRUE(suite.set("other", true));
    EXPECT_EQ(suite.list("known"), (Defaults::List{std::string("a"), std::string("c")}));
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

    // Written by hand: lists of texts kept, lists of anything else left out.
    {
        std::ofstream out(suite.file(), std::ios::trunc);
        out << R"({"index":{"a":["x","y"],"b":["x",1],"c":[],"d":[["x"]],"e":"z"}})";
    }
    EXPECT_EQ(again.dictionary("index"),
              (Defaults::Dictionary{{"a", Defaults::Texts{"x", "y"}}, {"c", Defaults::Texts{}}, {"e", std::string("z")}}));

    MemoryDefaults memory;
    ASSERT_TRUE(memory.set("index", index));
    EXPECT_EQ(memory.dictionary("index"), index);
}

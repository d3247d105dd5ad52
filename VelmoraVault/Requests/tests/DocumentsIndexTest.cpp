#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::test {
namespace {

namespace Index = Requests::DocumentsIndex;

SignedDocument document(std::string code, std::string title, std::string signedAt)
{
    SignedDocument d;
    d.code = std::move(code);
    d.title = std::move(title);
    d.signed_at = std::move(signedAt);
    return d;
}

TEST(DocumentsIndex, AddsLooksUpInLowerCaseAndReplaces)
{
    const auto defaults = std::make_shared<MemoryDefaults>();
    EXPECT_EQ(Index::title("9aec2ec9588bbb27", defaults), std::nullopt);
    EXPECT_EQ(Index::signedAt("9aec2ec9588bbb27", defaults), std::nullopt);

    Index::add(document("9aec2ec9588bbb27", "Lease, flat 2", "2026-03-05T10:00:00.000Z"), defaults);
    EXPECT_EQ(defaults->dictionary(Index::key)->size(), 1u);
    EXPECT_EQ(Index::title("9AEC2EC9588BBB27", defaults), "Lease, flat 2");
    // The time, never the title.
    EXPECT_EQ(Index::signedAt("9aec2ec9588bbb27", defaults), "2026-03-05T10:00:00.000Z");

    Index::add(document("9aec2ec9588bbb27", "Lease / signed", "2026-03-06T10:00:00.000Z"), defaults);
    EXPECT_EQ(Index::title("9aec2ec9588bbb27", defaults), "Lease / signed");
    EXPECT_EQ(Index::signedAt("9aec2ec9588bbb27", defaults), "2026-03-06T10:00:00.000Z");
}

TEST(DocumentsIndex, AddMissingLeavesEntriesThatExist)
{
    const auto defaults = std::make_shared<MemoryDefaults>();
    Index::add(document("0a1b2c3d4e5f6789", "Kept title", "2026-01-01T00:00:00.000Z"), defaults);
    Index::addMissing({document("0a1b2c3d4e5f6789", "Other title", "2026-02-02T00:00:00.000Z"),
                       document("1111222233334444", "Second", "2026-02-03T00:00:00.000Z")},
                      defaults);
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Kept title");
    EXPECT_EQ(Index::title("1111222233334444", defaults), "Second");

    // An empty entry is no entry.
    defaults->set(Index::key, Defaults::Dictionary{{"1111222233334444", std::string("[]")}});
    EXPECT_EQ(Index::title("1111222233334444", defaults), std::nullopt);
    Index::addMissing({document("1111222233334444", "Second", "2026-02-03T00:00:00.000Z")}, defaults);
    EXPECT_EQ(Index::title("1111222233334444", defaults), "Second");
}

// The settings file as it lies on disk, and one written by hand.
nlohmann::json fileOf(const FileDefaults& suite)
{
    std::ifstream in(suite.file());
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

void writeFile(const FileDefaults& suite, const nlohmann::json& contents)
{
    std::filesystem::create_directories(suite.file().parent_path());
    std::ofstream(suite.file(), std::ios::trunc) << contents.dump();
}

TEST(DocumentsIndex, StoresListsAndKeepsEveryEntryOfEitherForm)
{
    TempHome home;
    const auto defaults = std::make_shared<FileDefaults>("index");
    const nlohmann::json lists = {{"0a1b2c3d4e5f6789", {"Lease", "2026-01-01T00:00:00.000Z"}}};
    const nlohmann::json older = {{"1111222233334444", R"(["Loan","2026-02-02T00:00:00.000Z"])"}};

    // The stored form is a dictionary of lists of texts.
    Index::add(document("9aec2ec9588bbb27", "Quarterly report", "2026-03-05T10:00:00.000Z"), defaults);
    EXPECT_EQ(fileOf(*defaults)[std::string(Index::key)],
              nlohmann::json({{"9aec2ec9588bbb27", {"Quarterly report", "2026-03-05T10:00:00.000Z"}}}));

    struct Case {
        const char* name;
        nlohmann::json index;
        std::vector<std::string> codes;
    };
    nlohmann::json both = lists;
    both.update(older);
    for (const Case& c : {Case{"lists", lists, {"0a1b2c3d4e5f6789"}},
                          Case{"texts of earlier builds", older, {"1111222233334444"}},
                          Case{"both", both, {"0a1b2c3d4e5f6789", "1111222233334444"}}}) {
        SCOPED_TRACE(c.name);
        writeFile(*defaults, {{std::string(Index::key), c.index}});
        for (const std::string& code : c.codes) EXPECT_TRUE(Index::title(code, defaults).has_value()) << code;
        EXPECT_EQ(Index::signedAt("0A1B2C3D4E5F6789", defaults),
                  c.index.contains("0a1b2c3d4e5f6789") ? std::optional<std::string>("2026-01-01T00:00:00.000Z")
                                                      : std::nullopt);
        EXPECT_EQ(Index::title("1111222233334444", defaults),
                  c.index.contains("1111222233334444") ? std::optional<std::string>("Loan") : std::nullopt);

        Index::add(document("9aec2ec9588bbb27", "Quarterly report", "2026-03-05T10:00:00.000Z"), defaults);
        nlohmann::json expected = {{"9aec2ec9588bbb27", {"Quarterly report", "2026-03-05T10:00:00.000Z"}}};
        if (c.index.contains("0a1b2c3d4e5f6789"))
            expected["0a1b2c3d4e5f6789"] = {"Lease", "2026-01-01T00:00:00.000Z"};
        if (c.index.contains("1111222233334444"))
            expected["1111222233334444"] = {"Loan", "2026-02-02T00:00:00.000Z"};
        EXPECT_EQ(fileOf(*defaults)[std::string(Index::key)], expected) << "nothing lost, every entry a list";
    }

    // An empty list is no entry, in the stored form as in the older one.
    writeFile(*defaults, {{std::string(Index::key), {{"0a1b2c3d4e5f6789", nlohmann::json::array()}}}});
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), std::nullopt);
    Index::addMissing({document("0a1b2c3d4e5f6789", "Lease", "2026-01-01T00:00:00.000Z")}, defaults);
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Lease");
}

TEST(DocumentsIndex, AValueOfAnotherShapeMakesTheWholeIndexUnreadable)
{
    const std::vector<Defaults::Value> unreadable{
        Defaults::Dictionary{{"0a1b2c3d4e5f6789", std::string(R"(["Kept","2026-01-01T00:00:00.000Z"])")},
                             {"1111222233334444", std::int64_t{5}}},
        Defaults::Dictionary{{"0a1b2c3d4e5f6789", std::string(R"(["Kept",3])")}},
        Defaults::Dictionary{{"0a1b2c3d4e5f6789", std::string("not a list")}},
        Defaults::Value{std::string("a text")},
        Defaults::Dictionary{{"0a1b2c3d4e5f6789", Defaults::Texts{"Kept", "2026-01-01T00:00:00.000Z"}},
                             {"1111222233334444", true}},
    };
    for (const auto& value : unreadable) {
        const auto defaults = std::make_shared<MemoryDefaults>();
        defaults->set(Index::key, value);
        EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), std::nullopt);
        Index::add(document("2222333344445555", "New", "2026-04-01T00:00:00.000Z"), defaults);
        const auto stored = defaults->dictionary(Index::key);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), 1u);
        EXPECT_EQ(Index::title("2222333344445555", defaults), "New");
    }
}

TEST(DocumentsIndex, ASingleTextEntryIsBothTitleAndTime)
{
    const auto defaults = std::make_shared<MemoryDefaults>();
    defaults->set(Index::key, Defaults::Dictionary{{"0a1b2c3d4e5f6789", std::string(R"(["Only"])")}});
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Only");
    EXPECT_EQ(Index::signedAt("0a1b2c3d4e5f6789", defaults), "Only");
}

} // namespace
} // namespace velmora::test

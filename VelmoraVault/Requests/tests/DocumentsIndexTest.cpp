/*
 * Checks the index that keeps a title and a signing time in the settings for each document code.
 * The entries share one dictionary, where an entry is a list of texts or, in the older form, a
 * text that holds such a list as JSON. Adding replaces the entry of its own code and rewrites
 * readable older entries as lists, while addMissing fills only codes without a readable entry.
 * What does not read counts as absent in lookups but is written back unchanged until its own code
 * is added. Some tests use settings in memory; others use a file, so that the stored JSON itself
 * can be compared.
 */
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"
#include "tests/support/common/StoreFiles.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace velmora::test {
namespace { namespace VELMORA_UNITY_ID {

namespace Index = Requests::DocumentsIndex;

// Only the code, title and time are set, because the index stores just the last two under the
// first; the other fields keep their defaults.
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
    // The count shows that one document makes one entry, and the next line that a code in capitals
    // finds it.
    EXPECT_EQ(defaults->dictionary(Index::key)->size(), 1u);
    EXPECT_EQ(Index::title("9AEC2EC9588BBB27", defaults), "Lease, flat 2");
    // The time, never the title.
    EXPECT_EQ(Index::signedAt("9aec2ec9588bbb27", defaults), "2026-03-05T10:00:00.000Z");

    // The same code again: both title and time are replaced, so no half of the older entry
    // remains.
    Index::add(document("9aec2ec9588bbb27", "Lease / signed", "2026-03-06T10:00:00.000Z"), defaults);
    EXPECT_EQ(Index::title("9aec2ec9588bbb27", defaults), "Lease / signed");
    EXPECT_EQ(Index::signedAt("9aec2ec9588bbb27", defaults), "2026-03-06T10:00:00.000Z");
}

TEST(DocumentsIndex, AddMissingLeavesEntriesThatExist)
{
    const auto defaults = std::make_shared<MemoryDefaults>();
    Index::add(document("0a1b2c3d4e5f6789", "Kept title", "2026-01-01T00:00:00.000Z"), defaults);
    // One call with a known and an unknown code. The first keeps its title although another one is
    // offered, and the second is added.
    Index::addMissing({document("0a1b2c3d4e5f6789", "Other title", "2026-02-02T00:00:00.000Z"),
                       document("1111222233334444", "Second", "2026-02-03T00:00:00.000Z")},
                      defaults);
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Kept title");
    EXPECT_EQ(Index::title("1111222233334444", defaults), "Second");

    // An empty entry is no entry.
    defaults->set(Index::key, Defaults::Dictionary{{"1111222233334444", std::string("[]")}});
    EXPECT_EQ(Index::title("1111222233334444", defaults), std::nullopt);
    // As the lookup found no entry, addMissing may write here, which it would not do over a
    // readable one.
    Index::addMissing({document("1111222233334444", "Second", "2026-02-03T00:00:00.000Z")}, defaults);
    EXPECT_EQ(Index::title("1111222233334444", defaults), "Second");
}

// The settings file as it lies on disk, and one written by hand.
nlohmann::json fileOf(const FileDefaults& suite)
{
    std::ifstream in(suite.file());
    std::stringstream text;
    text << in.rdbuf();
    // Parsing throws on an empty or broken text, so a settings file that was never written fails
    // the test instead of passing as empty.
    return nlohmann::json::parse(text.str());
}

// Replaces the whole file, and creates its directory first because nothing may have been stored
// yet. The temporary stream closes at the end of its statement, so the contents are written out
// before the next read.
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
    // The value is one JSON string whose characters spell a list, not a list itself.
    const nlohmann::json older = {{"1111222233334444", R"(["Loan","2026-02-02T00:00:00.000Z"])"}};

    // The stored form is a dictionary of lists of texts.
    Index::add(document("9aec2ec9588bbb27", "Quarterly report", "2026-03-05T10:00:00.000Z"), defaults);
    EXPECT_EQ(fileOf(*defaults)[std::string(Index::key)],
              nlohmann::json({{"9aec2ec9588bbb27", {"Quarterly report", "2026-03-05T10:00:00.000Z"}}}));

    // The name goes into the failure trace, the index is what is stored under the key, and the
    // codes are those that must have a title.
    struct Case {
        const char* name;
        nlohmann::json index;
        std::vector<std::string> codes;
    };
    nlohmann::json both = lists;
    // Merged into a copy of the list form, so this index holds one entry of each form.
    both.update(older);
    for (const Case& c : {Case{"lists", lists, {"0a1b2c3d4e5f6789"}},
                          Case{"texts of earlier builds", older, {"1111222233334444"}},
                          Case{"both", both, {"0a1b2c3d4e5f6789", "1111222233334444"}}}) {
        SCOPED_TRACE(c.name);
        // The same settings object is used in every round, so it has to notice that the file was
        // rewritten behind it. Rewriting also drops the entry that the round before added.
        writeFile(*defaults, {{std::string(Index::key), c.index}});
        for (const std::string& code : c.codes) EXPECT_TRUE(Index::title(code, defaults).has_value()) << code;
        // The code is asked for in capitals. In the round with only the older entry this code is
        // absent, so there is no time to find.
        EXPECT_EQ(Index::signedAt("0A1B2C3D4E5F6789", defaults),
                  c.index.contains("0a1b2c3d4e5f6789") ? std::optional<std::string>("2026-01-01T00:00:00.000Z")
                                                      : std::nullopt);
        EXPECT_EQ(Index::title("1111222233334444", defaults),
                  c.index.contains("1111222233334444") ? std::optional<std::string>("Loan") : std::nullopt);

        // Adding one document rewrites the other entries too: the Loan entry goes in as a text and
        // comes out as a list. In the round with both forms the file ends with three lists.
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

TEST(DocumentsIndex, AnEntryThatDoesNotReadCostsOnlyItselfAndIsKeptAsItIs)
{
    // Both are in list form, the form that add writes, so the whole dictionary can be compared
    // below.
    const Defaults::Member kept = Defaults::Texts{"Kept", "2026-01-01T00:00:00.000Z"};
    const Defaults::Member added = Defaults::Texts{"New", "2026-04-01T00:00:00.000Z"};
    // In order: a list with a number in it, a list cut off in the middle, a number, a truth value,
    // and a text that is no list.
    const std::vector<Defaults::Member> damaged{std::string(R"(["Doc B",5])"), std::string(R"(["Doc B","2026-0)"),
                                                std::int64_t{5}, true, std::string("not a list")};
    for (const auto& bad : damaged) {
        const auto defaults = std::make_shared<MemoryDefaults>();
        defaults->set(Index::key, Defaults::Dictionary{{"0a1b2c3d4e5f6789", kept}, {"1111222233334444", bad}});
        EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Kept");
        EXPECT_EQ(Index::signedAt("0a1b2c3d4e5f6789", defaults), "2026-01-01T00:00:00.000Z");
        EXPECT_EQ(Index::title("1111222233334444", defaults), std::nullopt);

        Index::add(document("2222333344445555", "New", "2026-04-01T00:00:00.000Z"), defaults);
        // The whole dictionary is compared, so the damaged value must keep its kind as well as its
        // contents; a damaged text is not turned into a list.
        EXPECT_EQ(defaults->dictionary(Index::key),
                  (Defaults::Dictionary{{"0a1b2c3d4e5f6789", kept}, {"1111222233334444", bad}, {"2222333344445555", added}}));

        // The damaged entry is no entry, so the document gets a new one.
        Index::addMissing({document("1111222233334444", "Doc B", "2026-02-02T00:00:00.000Z")}, defaults);
        EXPECT_EQ(Index::title("1111222233334444", defaults), "Doc B");
        // Still three entries: the new one took the place of the damaged one under the same code.
        EXPECT_EQ(defaults->dictionary(Index::key)->size(), 3u);
    }

    // A value of another kind under the key is no index at all; the next add
    // starts one.
    const auto defaults = std::make_shared<MemoryDefaults>();
    defaults->set(Index::key, std::string("a text"));
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), std::nullopt);
    Index::add(document("2222333344445555", "New", "2026-04-01T00:00:00.000Z"), defaults);
    EXPECT_EQ(defaults->dictionary(Index::key), (Defaults::Dictionary{{"2222333344445555", added}}));
}

// Entries this build cannot read, of every JSON kind a later build or another
// program could store, cost no entry and survive the next add unchanged.
TEST(DocumentsIndex, AnEntryOfAnyJsonKindThatDoesNotReadIsWrittenBackAsItWas)
{
    TempHome home;
    const auto defaults = std::make_shared<FileDefaults>("index");
    // The values reach into nested lists and objects, because those have to survive whole.
    // 18446744073709551615 is the largest unsigned 64-bit number and does not fit a signed one, so
    // it would be lost if all whole numbers were held as std::int64_t.
    const nlohmann::json unread = nlohmann::json::parse(R"({
        "1000000000000001": null,
        "1000000000000002": true,
        "1000000000000003": 5,
        "1000000000000004": -7,
        "1000000000000005": 2.5,
        "1000000000000006": 18446744073709551615,
        "1000000000000007": "not a list",
        "1000000000000008": ["Doc B", 5],
        "1000000000000009": [null],
        "100000000000000a": {"t": "Doc B"},
        "100000000000000b": {},
        "100000000000000c": [["Doc B"], {"t": [null, 1.5, {"u": false}]}]
    })");
    nlohmann::json stored = unread;
    stored["0a1b2c3d4e5f6789"] = {"Lease", "2026-01-01T00:00:00.000Z"};
    // A readable entry stands among the unreadable ones, and a setting of another name beside the
    // index. The add below must leave both as they are.
    writeFile(*defaults, {{std::string(Index::key), stored}, {"other", {{"deep", {nullptr, {{"x", 1}}}}}}});
    for (const auto& [code, value] : unread.items()) EXPECT_EQ(Index::title(code, defaults), std::nullopt) << code;

    Index::add(document("2222333344445555", "New", "2026-04-01T00:00:00.000Z"), defaults);
    nlohmann::json expected = stored;
    expected["2222333344445555"] = {"New", "2026-04-01T00:00:00.000Z"};
    const nlohmann::json file = fileOf(*defaults);
    // Comparing entry by entry names the code that differs; the comparison of the whole afterwards
    // also catches entries that should not be there.
    for (const auto& [code, value] : expected.items())
        EXPECT_EQ(file[std::string(Index::key)][code], value) << code;
    EXPECT_EQ(file[std::string(Index::key)], expected);
    EXPECT_EQ(file["other"], nlohmann::json({{"deep", {nullptr, {{"x", 1}}}}}));
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Lease");
}

TEST(DocumentsIndex, ASettingsFileThatDoesNotParseIsKeptAsideAndANewIndexStarted)
{
    TempHome home;
    const auto defaults = std::make_shared<FileDefaults>("index");
    std::filesystem::create_directories(defaults->file().parent_path());
    // The index part is complete, but the text ends where the value of the second setting should
    // begin, so the file as a whole does not parse.
    const std::string damaged =
        R"({"velmora.documents.index.v1":{"0a1b2c3d4e5f6789":["Lease","2026-01-01T00:00:00.000Z"]},"other":)";
    std::ofstream(defaults->file(), std::ios::trunc) << damaged;
    // No entry is salvaged from such a file, not even one that is complete in itself.
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), std::nullopt);

    Index::add(document("2222333344445555", "New", "2026-04-01T00:00:00.000Z"), defaults);
    EXPECT_EQ(Index::title("2222333344445555", defaults), "New");
    // The copy holds the damaged text to the last character, so what could not be read is not lost
    // when the new index is written.
    EXPECT_EQ(keptAside(defaults->file()), std::vector<std::string>{damaged});
    // The file now parses, so this add keeps the entry before it and sets nothing more aside.
    Index::add(document("3333444455556666", "Newer", "2026-04-02T00:00:00.000Z"), defaults);
    EXPECT_EQ(Index::title("2222333344445555", defaults), "New");
    EXPECT_EQ(keptAside(defaults->file()).size(), 1u) << "a file that reads is not kept again";
}

TEST(DocumentsIndex, ASingleTextEntryIsBothTitleAndTime)
{
    const auto defaults = std::make_shared<MemoryDefaults>();
    // A list of one text is still an entry, here in the older form. A caller of signedAt therefore
    // cannot take it for granted that the text is a date.
    defaults->set(Index::key, Defaults::Dictionary{{"0a1b2c3d4e5f6789", std::string(R"(["Only"])")}});
    EXPECT_EQ(Index::title("0a1b2c3d4e5f6789", defaults), "Only");
    EXPECT_EQ(Index::signedAt("0a1b2c3d4e5f6789", defaults), "Only");
}

} } // namespace
} // namespace velmora::test

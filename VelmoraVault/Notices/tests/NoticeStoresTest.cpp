/*
 * Exercises the notice stores over in-memory defaults for their rules, over a file suite under a
 * temporary home for what reaches the disk, and over a null pointer for a missing suite. The
 * stores keep nothing but their defaults, so the tests plant values and read results through the
 * same shared pointer, going round the stores. Each test makes its own defaults, and those using
 * files create the TempHome before opening the suite.
 */
#include "VelmoraVault/Notices/NoticeStores.h"

#include "VelmoraVault/Notices/AppGroup.h"
#include "tests/support/common/CountingDefaults.h"
#include "tests/support/common/JsonKinds.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Sixteen zero-padded hex digits, with a 17th byte for the terminator: 2000 gives
// "00000000000007d0". For the non-negative numbers used here text order equals numeric order,
// which the eviction test relies on.
std::string locatorNumber(int n)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016x", n);
    return text;
}

// For lists of texts only: std::get throws on any other kind. A missing list gives an empty
// vector.
std::vector<std::string> knownList(const Defaults& defaults)
{
    std::vector<std::string> out;
    if (const auto list = defaults.list(KnownMarks::knownKey))
        for (const auto& element : *list) out.push_back(std::get<std::string>(element));
    return out;
}

// Counts the writes that reach the suite.
using test::CountingDefaults;

// Two well-formed codes; kA.substr(1) and kA + "0" give the lengths just below and above sixteen.
const std::string kA = "0123456789abcdef";
const std::string kB = "fedcba9876543210";

} // namespace

TEST(KnownMarks, RemembersOnlyWellFormedLocatorsInLowerCase)
{
    struct Case {
        const char* name;
        std::string given;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"lower case", kA, kA},
        {"upper case is lowered", "0123456789ABCDEF", kA},
        {"15 characters", kA.substr(1), std::nullopt},
        {"17 characters", kA + "0", std::nullopt},
        {"a letter beyond f", "0123456789abcdeg", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New defaults for each row, so a mark stored by an earlier row cannot make a later one
        // pass.
        auto defaults = std::make_shared<MemoryDefaults>();
        KnownMarks marks(defaults);
        marks.remember(c.given);
        EXPECT_EQ(knownList(*defaults), c.stored ? std::vector<std::string>{*c.stored} : std::vector<std::string>{});
        // Asks with the spelling that was given, so the row in capitals also checks that the
        // lookup lowers its argument.
        EXPECT_EQ(marks.isKnown(c.given), c.stored.has_value());
    }
}

TEST(KnownMarks, KeepsTheNewestTwoThousandAndMovesARememberedMarkToTheEnd)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    KnownMarks marks(defaults);
    // Marks 0 to 1999 fill the list exactly to its limit. Remembering 0 again must not push
    // anything out: it moves to the end and leaves 1 in front.
    for (int i = 0; i < 2000; ++i) marks.remember(locatorNumber(i));
    marks.remember(locatorNumber(0));
    std::vector<std::string> known = knownList(*defaults);
    ASSERT_EQ(known.size(), 2000u);
    EXPECT_EQ(known.front(), locatorNumber(1));
    EXPECT_EQ(known.back(), locatorNumber(0));

    // A new mark makes 2001 entries, so the first goes. That is 1, not 0, because 0 was moved to
    // the end above.
    marks.remember(locatorNumber(2000));
    known = knownList(*defaults);
    ASSERT_EQ(known.size(), 2000u);
    EXPECT_FALSE(marks.isKnown(locatorNumber(1)));
    EXPECT_EQ(known.front(), locatorNumber(2));
    EXPECT_EQ(known.back(), locatorNumber(2000));
}

TEST(KnownMarks, LabelsBelongOnlyToMarksStillKnown)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    KnownMarks marks(defaults);
    // An unknown mark gets no label, and the label key is not even created.
    EXPECT_FALSE(marks.setLabel("Dana", kA));
    EXPECT_FALSE(defaults->object(KnownMarks::labelsKey).has_value());

    marks.remember(kA);
    // Set through capitals and read back in lower case; the blanks and the line break around the
    // name are trimmed.
    EXPECT_TRUE(marks.setLabel("  Dana \n", "0123456789ABCDEF"));
    EXPECT_EQ(marks.label(kA), "Dana");

    // A label of the first 60 characters, counted as people see them.
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    // Each flag is two code points of four bytes but one visible character, so 70 flags are 560
    // bytes and the kept 60 are 480. A cut by bytes or code points would fail here.
    std::string long70;
    for (int i = 0; i < 70; ++i) long70 += flag;
    EXPECT_TRUE(marks.setLabel(" " + long70 + " ", kA));
    std::string first60;
    for (int i = 0; i < 60; ++i) first60 += flag;
    EXPECT_EQ(marks.label(kA), first60);

    EXPECT_TRUE(marks.setLabel("   ", kA));
    EXPECT_FALSE(marks.label(kA).has_value());

    // Dropped from the known list: the stale label is not given out.
    EXPECT_TRUE(marks.setLabel("Dana", kA));
    // Replaces the known list directly, as another program of the group might, and leaves the
    // label of kA stored.
    defaults->set(KnownMarks::knownKey, Defaults::List{kB});
    EXPECT_FALSE(marks.label(kA).has_value());
}

TEST(KnownMarks, OneMalformedValueDoesNotCostTheOtherEntries)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    // The number sits between the two marks, so finding kB shows that the search goes on past it.
    defaults->set(KnownMarks::knownKey, Defaults::List{kA, std::int64_t{7}, kB});
    defaults->set(KnownMarks::labelsKey, Defaults::Dictionary{{kA, std::string("Dana")}, {kB, std::int64_t{3}}});
    KnownMarks marks(defaults);
    EXPECT_TRUE(marks.isKnown(kB));
    EXPECT_EQ(marks.label(kA), "Dana");
    EXPECT_FALSE(marks.label(kB).has_value());

    // kB held a number under its label; setting a label replaces that value and leaves the label
    // of kA alone.
    EXPECT_TRUE(marks.setLabel("Eli", kB));
    EXPECT_EQ(marks.label(kA), "Dana");
    EXPECT_EQ(marks.label(kB), "Eli");
    marks.remember("00000000000000aa");
    // Compares the raw list, since knownList would throw on the number: 7 must keep its place,
    // with the new mark after the old entries.
    EXPECT_EQ(defaults->list(KnownMarks::knownKey),
              (Defaults::List{kA, std::int64_t{7}, kB, std::string("00000000000000aa")}));
}

// Among the entries of each store, a value of any JSON kind it does not
// understand reads as no entry and goes back into the file as it was; the
// entries around it are changed as asked.
TEST(NoticeStores, ValuesNotUnderstoodAreWrittenBackAsTheyWere)
{
    test::TempHome home;
    auto suite = std::make_shared<FileDefaults>(appGroupSuite);
    nlohmann::json known = nlohmann::json::array({kA});
    nlohmann::json labels = {{kA, "Dana"}};
    nlohmann::json titles = {{kA, "Lease"}};
    int n = 0;
    // Puts each foreign value into the known list between kA and kB, and into both maps under a
    // code of its own; ++n in the first map line sets the number that the second reuses.
    for (const std::string& kind : test::jsonOfEveryKindButText()) {
        const nlohmann::json value = nlohmann::json::parse(kind);
        known.push_back(value);
        labels[locatorNumber(++n)] = value;
        titles[locatorNumber(n)] = value;
    }
    known.push_back(kB);
    // The stream does not create folders, so the parent has to exist first. The file is written
    // before any store reads the suite, and the temporary stream closes at the end of its
    // statement, so the content is complete by then.
    std::filesystem::create_directories(suite->file().parent_path());
    std::ofstream(suite->file()) << nlohmann::json{{KnownMarks::knownKey, known},
                                                   {KnownMarks::labelsKey, labels},
                                                   {DocumentTitles::titlesKey, titles},
                                                   {NotifyPrefs::titlesKey, true}}
                                        .dump();

    KnownMarks marks(suite);
    NotifyPrefs prefs(suite);
    DocumentTitles documents(suite);
    EXPECT_TRUE(marks.isKnown(kB));
    EXPECT_FALSE(marks.label(locatorNumber(1)).has_value());
    EXPECT_FALSE(documents.title(locatorNumber(1), prefs).has_value());
    marks.remember(kA);
    EXPECT_TRUE(marks.setLabel("Eli", kB));
    documents.remember(kB, "Will", prefs);

    // Builds the expected result by hand: remembering kA takes it from the front to the end,
    // behind kB, while the foreign values keep their order.
    known.erase(known.begin());
    known.push_back(kA);
    labels[kB] = "Eli";
    titles[kB] = "Will";
    // Parsed from the file itself and not asked of the suite, so this shows the writes have
    // already reached the disk.
    const nlohmann::json written = nlohmann::json::parse(std::ifstream(suite->file()));
    EXPECT_EQ(written[KnownMarks::knownKey], known);
    EXPECT_EQ(written[KnownMarks::labelsKey], labels);
    EXPECT_EQ(written[DocumentTitles::titlesKey], titles);
}

TEST(NoticeStores, WithoutASuiteEveryReadIsItsDefaultAndNothingIsWritten)
{
    KnownMarks marks(nullptr);
    marks.remember(kA);
    EXPECT_FALSE(marks.isKnown(kA));
    EXPECT_FALSE(marks.setLabel("Dana", kA));
    EXPECT_FALSE(marks.label(kA).has_value());

    // The setters are called with values that differ from the defaults, so the reads below would
    // show it if one had been kept.
    NotifyPrefs prefs(nullptr);
    prefs.setSound(true);
    prefs.setLive(false);
    prefs.setDetail("none");
    EXPECT_FALSE(prefs.sound());
    EXPECT_TRUE(prefs.live());
    EXPECT_EQ(prefs.detail(), "trace");

    DocumentTitles titles(nullptr);
    titles.remember(kA, "Lease", prefs);
    EXPECT_FALSE(titles.title(kA, prefs).has_value());
}

TEST(NotifyPrefs, DefaultsAndTheExactWordNone)
{
    // The default constructor opens the app-group file suite, so the temporary home must exist
    // before it.
    test::TempHome home;
    NotifyPrefs prefs;
    EXPECT_FALSE(prefs.sound());
    EXPECT_FALSE(prefs.haptic());
    EXPECT_EQ(prefs.detail(), "trace");
    EXPECT_FALSE(prefs.titles());
    EXPECT_TRUE(prefs.live());

    // Writing normalises: "None" is not the exact word, so the stored text becomes "trace".
    prefs.setDetail("None");
    EXPECT_EQ(prefs.defaults()->string(NotifyPrefs::detailKey), "trace");
    prefs.setDetail("none");
    EXPECT_EQ(prefs.detail(), "none");
    // Planted past setDetail to show that reading applies the exact match too.
    prefs.defaults()->set(NotifyPrefs::detailKey, std::string("NONE"));
    EXPECT_EQ(prefs.detail(), "trace");

    // Only a stored boolean turns live activities off.
    prefs.defaults()->set(NotifyPrefs::liveKey, std::int64_t{0});
    EXPECT_TRUE(prefs.live());
    prefs.setLive(false);
    // A new object over a newly opened suite, so the false it reads comes from storage and not
    // from `prefs`.
    EXPECT_FALSE(NotifyPrefs().live());

    prefs.setSound(true);
    prefs.setHaptic(true);
    prefs.setTitles(true);
    NotifyPrefs again(openAppGroup());
    EXPECT_TRUE(again.sound());
    EXPECT_TRUE(again.haptic());
    EXPECT_TRUE(again.titles());
}

TEST(DocumentTitles, KeptOnlyWhileTitlesAreOnAndFoundInAnyCase)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    NotifyPrefs prefs(defaults);
    DocumentTitles titles(defaults);

    // Titles are off until stored as on, so this call leaves no key behind.
    titles.remember(kA, "Lease", prefs);
    EXPECT_FALSE(defaults->object(DocumentTitles::titlesKey).has_value());

    prefs.setTitles(true);
    titles.remember("0123456789ABCDEF", std::string(130, 't'), prefs);
    EXPECT_EQ(titles.title(kA, prefs), std::string(120, 't'));
    EXPECT_EQ(titles.title("0123456789ABCDEF", prefs), std::string(120, 't'));
    // An empty title replaces the old one and is found as empty text, which differs from having no
    // title.
    titles.remember(kA, "", prefs);
    EXPECT_EQ(titles.title(kA, prefs), "");

    // The code ends in "g", so it is dropped and the map still holds the single entry for kA.
    titles.remember("0123456789abcdeg", "Bad code", prefs);
    EXPECT_EQ(defaults->dictionary(DocumentTitles::titlesKey)->size(), 1u);

    // The title is hidden as soon as the preference is off, yet still stored; forgetAll must
    // remove it while the preference stays off.
    prefs.setTitles(false);
    EXPECT_FALSE(titles.title(kA, prefs).has_value());
    titles.forgetAll();
    EXPECT_FALSE(defaults->object(DocumentTitles::titlesKey).has_value());
}

TEST(DocumentTitles, TheFiveHundredAndFirstTitleEvictsTheSmallestOtherCode)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    NotifyPrefs prefs(defaults);
    prefs.setTitles(true);
    DocumentTitles titles(defaults);
    // Codes 1 to 500 fill the map exactly to its limit, so the next new code has to evict one.
    for (int i = 1; i <= 500; ++i) titles.remember(locatorNumber(i), "t" + std::to_string(i), prefs);

    // The new code sorts before every stored one: it stays, and the smallest
    // of the others goes.
    titles.remember(locatorNumber(0), "newest", prefs);
    EXPECT_EQ(defaults->dictionary(DocumentTitles::titlesKey)->size(), 500u);
    EXPECT_EQ(titles.title(locatorNumber(0), prefs), "newest");
    EXPECT_FALSE(titles.title(locatorNumber(1), prefs).has_value());
    EXPECT_EQ(titles.title(locatorNumber(2), prefs), "t2");

    // Replacing a stored title evicts nothing.
    titles.remember(locatorNumber(300), "again", prefs);
    EXPECT_EQ(defaults->dictionary(DocumentTitles::titlesKey)->size(), 500u);
    EXPECT_EQ(titles.title(locatorNumber(2), prefs), "t2");

    // A title map with one value of another kind keeps its titles.
    auto stored = *defaults->dictionary(DocumentTitles::titlesKey);
    // Code 2 now holds a number. It still takes a place in the map but reads as no title.
    stored.insert_or_assign(locatorNumber(2), std::int64_t{9});
    defaults->set(DocumentTitles::titlesKey, stored);
    // A 501st entry again: code 0, now the smallest, is the one to go, so the number under code 2
    // survives the write and 300 keeps its title.
    titles.remember(locatorNumber(9999), "late", prefs);
    EXPECT_EQ(titles.title(locatorNumber(300), prefs), "again");
    EXPECT_FALSE(titles.title(locatorNumber(2), prefs).has_value());
}

TEST(NoticeStores, WritesGoThroughOnceEach)
{
    auto defaults = std::make_shared<CountingDefaults>();
    KnownMarks marks(defaults);
    marks.remember(kA);
    // Refused before the suite is touched, so the count stays at the one write made for kA.
    marks.remember("not a locator");
    EXPECT_EQ(defaults->writes, 1);
    EXPECT_FALSE(marks.setLabel("x", kB));
    EXPECT_EQ(defaults->writes, 1);
}

} } // namespace

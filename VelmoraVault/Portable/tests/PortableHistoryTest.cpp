/*
 * Checks the texts drawn from a stored roster chain, the removed marker as written and read back,
 * and the checking of recovery kit files. The history tests build a signed chain with
 * ChainBuilder, wrap it in an IdentityRecord and pass that to static functions, so they need no
 * identity object. The marker and kit tests build an IdentityWorld first, since they use its
 * defaults and its home folder.
 */
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "VelmoraVault/Vault/RecoveryWords.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/common/ScriptedDraws.h"
#include "tests/support/identity/IdentityWorld.h"

#include <gtest/gtest.h>

#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::ChainBuilder;

namespace {

const Url kBase = *Url::parse("http://127.0.0.1:9/");
const Date kStart{1'772'539'200}; // 2026-03-03T12:00:00Z

// Builds a record that holds the whole chain and is pinned to its last version. The id given as
// mine decides which device the history calls "this"; via and rootIsThisDevice matter for the
// wording of the first version.
IdentityRecord recordOf(const ChainBuilder& chain, const Uuid& mine, JoinPath via = JoinPath::genesis,
                        bool rootIsThisDevice = false)
{
    return IdentityRecord(chain.locator(), chain.root().publicKeyDER(), mine, EntryKind::device, via, rootIsThisDevice,
                          RosterPin::of(chain.chain().back()), chain.chain(), chain.admissions(), {}, std::nullopt,
                          {}, {}, {}, std::nullopt);
}

// Keeps the sentences in their order, so a comparison also checks the order of the lines.
std::vector<std::string> said(const std::vector<HistoryLine>& lines)
{
    std::vector<std::string> out;
    for (const HistoryLine& line : lines) out.push_back(line.said);
    return out;
}

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed and
// complete when this returns.
void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

// Five versions are built: the first list, a canceled change, iPad added, iPhone removed, iPad
// removed. The history must give them newest first and name the signer of each, as "this" for the
// record's own device and "your" for another.
TEST(PortableHistory, EachVersionSaysWhatChangedAndWhoChangedIt)
{
    // Another Mac, this computer ("Studio") and an iPhone.
    ChainBuilder chain(kStart, {{RosterEntry::Kind::device, "Mac"},
                                {RosterEntry::Kind::device, "Studio"},
                                {RosterEntry::Kind::device, "iPhone"}});
    // The ids are taken while all three devices are on the list, because the iPhone is removed
    // further down and its key is needed before that.
    const Uuid otherMac = chain.idAt(0);
    const Uuid studio = chain.idAt(1);
    const Uuid iPhone = chain.idAt(2);
    // The same entries again: nothing added or removed.
    chain.append(RosterEditor::cancelling(chain.head(), kStart.adding(60)), chain.keyOf(iPhone));
    const Uuid iPad = chain.add(RosterEntry::Kind::device, "iPad", chain.keyOf(otherMac), JoinPath::typed, 120);
    chain.remove(iPhone, chain.keyOf(otherMac), 60);
    chain.remove(iPad, chain.keyOf(studio), 60);

    const IdentityRecord record = recordOf(chain, studio);
    const std::vector<HistoryLine> lines = LivePortableIdentity::historyLines(record);
    EXPECT_EQ(said(lines), (std::vector<std::string>{"iPad removed by this Studio", "iPhone removed by your Mac",
                                                     "iPad added by your Mac", "A waiting change canceled by your iPhone",
                                                     "Made on Mac"}));
    ASSERT_EQ(lines.size(), 5u);
    // Newest first: five lines run from version 5 down to version 1, and the last carries the time
    // the chain began.
    EXPECT_EQ(lines.front().version, 5);
    EXPECT_EQ(lines.back().version, 1);
    EXPECT_EQ(lines.back().at, kStart);

    // The iPad is off the list by now, yet the chain still tells who added it. Studio came with
    // the first version, so nobody added it, and an unknown id gives no label and no error.
    EXPECT_EQ(LivePortableIdentity::addedByLabel(iPad, record), "Mac");
    EXPECT_EQ(LivePortableIdentity::addedByLabel(studio, record), std::nullopt);
    EXPECT_EQ(LivePortableIdentity::addedByLabel(Uuid::random(), record), std::nullopt);
}

TEST(PortableHistory, OneVersionThatAddsAndRemovesNamesBoth)
{
    ChainBuilder chain(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPhone"}});
    const Uuid mac = chain.idAt(0);
    Roster next = chain.head();
    // Removing gives an optional, dereferenced here because the iPhone is on the list. The new
    // entry is pushed into the same roster before the single append, so both changes land in one
    // version.
    next = *next.removing(chain.idAt(1), kStart.adding(60));
    next.entries.push_back(RosterEntry(Uuid::random(), RosterEntry::Kind::device, test::TestKey::generate().publicKeyDER(),
                                       "iPad", kStart.adding(60)));
    chain.append(next, chain.keyOf(mac));
    // The record's own id is a random one that is not on the list, so the signer reads as "your
    // Mac" and not as "this".
    EXPECT_EQ(said(LivePortableIdentity::historyLines(recordOf(chain, Uuid::random()))),
              (std::vector<std::string>{"iPad added, iPhone removed by your Mac", "Made on Mac"}));
}

// The older wording needs both the migrated join path and a root that is this device. With the
// flag off, the same chain and path read like any first version.
TEST(PortableHistory, AMarkFromBeforeDeviceListsStartsWithItsFirstEntry)
{
    ChainBuilder chain(kStart);
    const Uuid mac = chain.idAt(0);
    EXPECT_EQ(said(LivePortableIdentity::historyLines(recordOf(chain, mac, JoinPath::migrated, true))),
              std::vector<std::string>{"Mac, before device lists existed"});
    EXPECT_EQ(said(LivePortableIdentity::historyLines(recordOf(chain, mac, JoinPath::migrated, false))),
              std::vector<std::string>{"Made on Mac"});
}

TEST(PortableHistory, TheMarkerKeepsFractionsAndAnAbsentRemover)
{
    test::IdentityWorld world;
    // An absent remover is stored as an empty text, and reading turns that back into no remover.
    // The dictionary is checked as well as the reader, so a matching mistake in writing and
    // reading would show.
    LivePortableIdentity::writeRemovedMarker(std::nullopt, Date{1'765'403'200.25});
    const auto stored = world.defaults->dictionary(LivePortableIdentity::removedMarkerKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->at("by"), Defaults::Member(std::string()));
    // A quarter second is exact in binary, so plain equality is enough here.
    EXPECT_EQ(stored->at("on"), Defaults::Member(1'765'403'200.25));
    EXPECT_EQ(LivePortableIdentity::readRemovedMarker(),
              (LivePortableIdentity::RemovedMarker{std::nullopt, Date{1'765'403'200.25}}));

    // The second write replaces the first marker whole: both the remover and the time are the new
    // ones.
    LivePortableIdentity::writeRemovedMarker("Desk", Date{10});
    EXPECT_EQ(LivePortableIdentity::readRemovedMarker(), (LivePortableIdentity::RemovedMarker{"Desk", Date{10}}));
}

// Wrong words and a bad file are different results: checkKit returns false when the kit is sound
// but the words do not open it, and throws when the file is missing or is not a kit.
TEST(PortableHistory, AKitFileOpensOnlyWithItsWordsInOrder)
{
    test::IdentityWorld world;
    LivePortableIdentity identity(kBase);
    // Seven different words: drawn at random, the same word could stand at
    // both ends, and swapping them would then change nothing.
    identity.useWordsSource(test::drawing({7, 1200, 2500, 3900, 5100, 6400, 7700}, RecoveryWords::list().size()));
    const std::vector<std::string> words = identity.draftKit().words;
    // The kit is made directly from a key and the drafted words, so the identity's part here is
    // drafting the words and checking the file.
    const RecoveryKey key = RecoveryKey::make(Uuid::random());
    const RecoveryKey::Envelope envelope =
        key.makeKit(RecoveryWords::phrase(words), "0123456789abcdef", std::nullopt, kStart);
    const std::filesystem::path kit = world.home.root() / "kit.velmorakit";
    const Bytes bytes = envelope.fileBytes();
    writeFile(kit, std::string(bytes.begin(), bytes.end()));

    std::vector<std::string> shouted;
    for (std::string word : words) {
        // The cast to unsigned char is needed because toupper is undefined for negative values.
        // Upper-case words must still open the kit.
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        shouted.push_back(word);
    }
    std::vector<std::string> reordered = words;
    // Same seven words with the first and last exchanged, so a check that ignored order would
    // wrongly accept them.
    std::swap(reordered.front(), reordered.back());
    EXPECT_TRUE(identity.checkKit(kit, shouted));
    EXPECT_FALSE(identity.checkKit(kit, reordered));

    const std::filesystem::path notJSON = world.home.root() / "not.velmorakit";
    writeFile(notJSON, "not json at all");
    const std::filesystem::path notEnvelope = world.home.root() / "other.velmorakit";
    // Valid JSON with a format but none of the other contents, which must fail differently from
    // words that do not match.
    writeFile(notEnvelope, R"({"format":"velmora.recovery/v2"})");
    EXPECT_ANY_THROW(identity.checkKit(notJSON, words));
    EXPECT_ANY_THROW(identity.checkKit(notEnvelope, words));
    EXPECT_ANY_THROW(identity.checkKit(world.home.root() / "missing.velmorakit", words));
}

} } // namespace

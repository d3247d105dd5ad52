/*
 * Checks the list of published statements that is kept under one key of a defaults object. The
 * test records carry nothing but a statement, and the hash that
 * DocumentPublishing::statementSHA256 gives for it is the list entry. Two tests hold the list in
 * memory and look at it through the same defaults object the store writes to. The third puts a
 * file in place first and parses it again afterwards, so it also sees entries that are not hashes.
 */
#include "VelmoraVault/Documents/PublishedStore.h"

#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/common/JsonKinds.h"
#include "tests/support/common/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

SignedDocument withStatement(const std::string& statement)
{
    SignedDocument d;
    d.statement_b64url = base64URLString(Bytes(statement.begin(), statement.end()));
    return d;
}

std::vector<std::string> stored(const Defaults& defaults)
{
    // A missing key reads as an empty list. std::get throws on an entry that is not text, so this
    // helper only suits lists made of hashes.
    std::vector<std::string> out;
    for (const auto& v : defaults.list(PublishedStore::key).value_or(Defaults::List{}))
        out.push_back(std::get<std::string>(v));
    return out;
}

TEST(PublishedStoreTest, PublishingTwiceKeepsOneEntryAtTheEndAndWithdrawingKeepsTheOrder)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    const PublishedStore store(defaults);
    const SignedDocument a = withStatement("statement a"), b = withStatement("statement b"),
                         c = withStatement("statement c");
    const std::string ha = *DocumentPublishing::statementSHA256(a), hb = *DocumentPublishing::statementSHA256(b),
                      hc = *DocumentPublishing::statementSHA256(c);
    EXPECT_EQ(ha.size(), 64u);
    // Nothing stored yet: nothing is published.
    EXPECT_FALSE(store.isPublished(a));

    store.setPublished(a, true);
    store.setPublished(b, true);
    store.setPublished(c, true);
    store.setPublished(a, true);
    // Publishing a again removes its old entry before appending: ha, hb, hc becomes hb, hc, ha,
    // not ha, hb, hc, ha.
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{hb, hc, ha}));
    EXPECT_TRUE(store.isPublished(a));

    store.setPublished(c, false);
    EXPECT_EQ(stored(*defaults), (std::vector<std::string>{hb, ha}));
    EXPECT_FALSE(store.isPublished(c));
    EXPECT_TRUE(store.isPublished(b));
}

TEST(PublishedStoreTest, AStatementThatDoesNotDecodeIsNeverPublished)
{
    auto defaults = std::make_shared<MemoryDefaults>();
    const PublishedStore store(defaults);
    SignedDocument bad;
    bad.statement_b64url = "*not base64*";
    store.setPublished(bad, true);
    // Without a decodable statement there is no hash to store, so the key itself must stay absent;
    // an empty list would fail here.
    EXPECT_FALSE(defaults->object(PublishedStore::key));
    EXPECT_FALSE(store.isPublished(bad));
}

// A value of any JSON kind this store does not understand, among the hashes,
// stays where it was; the hashes around it are changed as asked.
TEST(PublishedStoreTest, ValuesNotUnderstoodAreWrittenBackAsTheyWere)
{
    test::TempHome home;
    auto suite = std::make_shared<FileDefaults>();
    const PublishedStore store(suite);
    const SignedDocument a = withStatement("statement a"), b = withStatement("statement b");
    const std::string ha = *DocumentPublishing::statementSHA256(a), hb = *DocumentPublishing::statementSHA256(b);
    nlohmann::json list = nlohmann::json::array({ha});
    for (const std::string& kind : test::jsonOfEveryKindButText()) list.push_back(nlohmann::json::parse(kind));
    list.push_back(hb);
    std::filesystem::create_directories(suite->file().parent_path());
    // The temporary stream closes at the end of this statement, so the whole list is on disk
    // before the store reads it.
    std::ofstream(suite->file()) << nlohmann::json{{PublishedStore::key, list}}.dump();

    EXPECT_TRUE(store.isPublished(b));
    store.setPublished(a, false);
    store.setPublished(b, true);
    list.erase(list.begin());
    // hb is already last, so taking it out and appending it again leaves it in place; the two
    // steps spell out the move.
    list.erase(list.end() - 1);
    list.push_back(hb);
    EXPECT_EQ(nlohmann::json::parse(std::ifstream(suite->file()))[PublishedStore::key], list);
}

} } // namespace
} // namespace velmora

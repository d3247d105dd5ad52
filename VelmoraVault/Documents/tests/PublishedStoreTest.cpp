#include "VelmoraVault/Documents/PublishedStore.h"

#include "VelmoraVault/Documents/DocumentPublishing.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

SignedDocument withStatement(const std::string& statement)
{
    SignedDocument d;
    d.statement_b64url = base64URLString(Bytes(statement.begin(), statement.end()));
    return d;
}

std::vector<std::string> stored(const Defaults& defaults)
{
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
    EXPECT_FALSE(defaults->object(PublishedStore::key));
    EXPECT_FALSE(store.isPublished(bad));
}

} // namespace
} // namespace velmora

// The document question end to end: asked as an ask, answered from the
// signer's stored details, and the answer turned into a verdict.
#include "VelmoraVault/Documents/Ask/DocumentAsk.h"
#include "VelmoraVault/Documents/DocumentAnswering.h"

#include "VelmoraVault/Vault/VaultItem.h"
#include "tests/support/chain/TestKey.h"

#include <gtest/gtest.h>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

constexpr const char* kAsker = "0123456789abcdef";
constexpr const char* kSigner = "fedcba9876543210";
constexpr const char* kEntry = "5a1f0c2e-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

struct Signer {
    test::TestKey key = test::TestKey::generate();

    SignedDocument sign(const std::vector<std::string>& pages, const std::string& at) const
    {
        std::string pdf = "%PDF";
        for (const auto& p : pages)
            pdf += " " + p;
        return SignedDocument::sign(DocumentDraft::make(bytesOf(pdf), pages, std::nullopt), kSigner, kEntry,
                                    "biometry_current_set", at,
                                    [this](const Bytes& statement) { return key.signDER(statement); });
    }
    std::vector<SignedDocument::DeviceKey> deviceKeys() const { return {{kEntry, key.publicKeyDER()}}; }
};

VaultItem itemOf(const SignedDocument& d) { return d.vaultItem(Uuid::random(), Date{1'746'100'800}); }

TEST(DocumentQuestionTest, AskedAnsweredAndJudged)
{
    const Signer signer;
    const SignedDocument first = signer.sign({"Lease of the flat\nRent 900 a month"}, "2025-05-01T10:00:00.000Z");
    const SignedDocument again = signer.sign({"Lease of the flat\nRent 900 a month"}, "2025-05-03T10:00:00.000Z");
    ASSERT_EQ(first.code, again.code);
    VaultItem damaged = itemOf(first);
    damaged.fields.back().value = FieldValue::text("{");
    const std::vector<VaultItem> items = {damaged, itemOf(first), itemOf(again)};

    const Asking::Draft draft = DocumentAsk::draft(kAsker, kSigner, first.code, "Ann", 72);
    const Canonical::ClaimRequest& question = draft.claims[0];

    // The signer's device answers with the later of its two records.
    const auto answer = DocumentAnswering::answer(question, items, kSigner);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, Canonical::ClaimStatus::answered);
    const auto* json = std::get_if<std::string>(&answer->value.value);
    ASSERT_TRUE(json);
    const SignedDocument received = SignedDocument::fromJSON(std::string_view(*json));
    EXPECT_EQ(received, again);

    // The name claim is not a document claim; the same question asked for
    // disclosure is unsupported; a document never signed is a no.
    EXPECT_FALSE(DocumentAnswering::answer(draft.claims[1], items, kSigner));
    Canonical::ClaimRequest disclose = question;
    disclose.mode = Canonical::ClaimMode::disclose;
    EXPECT_EQ(DocumentAnswering::answer(disclose, items, kSigner)->status, Canonical::ClaimStatus::unsupported);
    const auto never = DocumentAnswering::answer(DocumentAsk::draft(kAsker, kSigner, "0000111122223333", "", 72).claims[0],
                                                 items, kSigner);
    EXPECT_EQ(never->value, Canonical::ClaimValue::predicate(false));

    // The asker checks the record against the signer's device keys.
    const auto check = received.verify(kSigner, first.code, signer.deviceKeys());
    ASSERT_TRUE(check.isVerified());
    const DocumentVerdict verdict = DocumentAsk::verdict(received, check, false, kSigner, first.code, " Ann Lee ",
                                                         std::nullopt, DocumentVerdict::Source::answered);
    EXPECT_EQ(verdict.word, DocumentVerdict::Word::wasSigned);
    EXPECT_EQ(verdict.source, DocumentVerdict::Source::answered);
    EXPECT_EQ(verdict.name, "Ann Lee");
    EXPECT_EQ(verdict.headline("UTC", "en_US"), "By Ann Lee, May 3, 2025.");
}

} } // namespace
} // namespace velmora

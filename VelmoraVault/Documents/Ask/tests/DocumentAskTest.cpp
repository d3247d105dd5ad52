/*
 * Checks the three steps of a document ask: the draft's claims and wording, the notice's times and
 * hash, and the final request body. The locators, codes and times are fixed texts and the
 * signatures are filler bytes, so no key or network is needed.
 */
#include "VelmoraVault/Documents/Ask/DocumentAsk.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

constexpr const char* kAsker = "0123456789abcdef";
constexpr const char* kSigner = "fedcba9876543210";

TEST(DocumentAskTest, DraftAsksAboutTheDocumentAndOffersTheName)
{
    const Asking::Draft d = DocumentAsk::draft(kAsker, kSigner, "9AEC2EC9588BBB27", "  Ann Lee\n", 72);
    EXPECT_EQ(d.requesterLocator, kAsker);
    EXPECT_EQ(d.subjectLocator, kSigner);
    EXPECT_EQ(d.requester, "Ann Lee");
    EXPECT_EQ(d.purpose, "Did you sign document 9aec 2ec9 588b bb27?");
    EXPECT_EQ(d.ttlHours, 72);
    ASSERT_EQ(d.claims.size(), 2u);
    EXPECT_EQ(d.claims[0].key, "document:9aec2ec9588bbb27");
    EXPECT_EQ(d.claims[0].mode, Canonical::ClaimMode::predicate);
    // A predicate claim carries nothing but its key and mode; an optional member set by accident
    // would show up here.
    EXPECT_FALSE(d.claims[0].reason || d.claims[0].expect || d.claims[0].words || d.claims[0].code ||
                 d.claims[0].expiresAt || d.claims[0].money);
    EXPECT_EQ(d.claims[1].key, "field:legal_name");
    EXPECT_EQ(d.claims[1].mode, Canonical::ClaimMode::disclose);
    EXPECT_EQ(d.claims[1].reason, "Only if you choose to send it");
    // problem() is dereferenced only when the expectation fails, which is exactly when it holds a
    // text.
    EXPECT_FALSE(d.problem()) << *d.problem();

    for (const char* blank : {"", "   ", "\n\t"})
        EXPECT_EQ(DocumentAsk::draft(kAsker, kSigner, "9aec2ec9588bbb27", blank, 72).requester,
                  "Someone with a Velmora mark");
}

TEST(DocumentAskTest, NoticeExpiresInWholeSecondsAndHashesTheStatement)
{
    const Asking::Draft d = DocumentAsk::draft(kAsker, kSigner, "9aec2ec9588bbb27", "Ann", 72);
    // Both times give the same expiry: 72 hours is 259200 seconds, which moves May 1 to May 4, and
    // the .123 is dropped. signedAt must still come back with its fraction.
    for (const char* at : {"2025-05-01T10:00:00Z", "2025-05-01T10:00:00.123Z"}) {
        SCOPED_TRACE(at);
        const AskNoticeFields n = DocumentAsk::notice(d, at);
        EXPECT_EQ(n.kind, "ask");
        EXPECT_EQ(n.askerLocator, kAsker);
        EXPECT_EQ(n.subjectLocator, kSigner);
        EXPECT_EQ(n.signedAt, at);
        EXPECT_EQ(n.expiresAt, "2025-05-04T10:00:00Z");
        EXPECT_EQ(n.contentHash, base64URLString(sha256(d.statement(at))));
        // The hash must use the URL alphabet without padding, so none of these three characters
        // may appear.
        EXPECT_EQ(n.contentHash.find_first_of("+/="), std::string::npos);
    }
    // A space in place of the T, with no seconds and no Z, is not a strict time.
    EXPECT_THROW(DocumentAsk::notice(d, "2025-05-01 10:00"), Canonical::StrictError);
}

TEST(DocumentAskTest, BodyCarriesTheRequestAndTheNotice)
{
    const Asking::Draft d = DocumentAsk::draft(kAsker, kSigner, "9aec2ec9588bbb27", "Ann", 24);
    const std::string at = "2025-05-01T10:00:00.000Z";
    const AskNoticeFields n = DocumentAsk::notice(d, at);
    const Bytes requestSignature(64, 0xFB);
    const Bytes noticeSignature(64, 0xFF);
    const nlohmann::json body = DocumentAsk::noticeBody(d, at, requestSignature, n, noticeSignature);

    // Starting from the draft's own JSON means only the two added members are spelled out, and any
    // other extra member fails the comparison.
    nlohmann::json expected = d.json(at, requestSignature);
    expected["notice"] = {{"kind", "ask"},
                          {"asker_locator", kAsker},
                          {"subject_locator", kSigner},
                          {"content_hash", n.contentHash},
                          {"signed_at", at},
                          {"expires_at", "2025-05-02T10:00:00Z"}};
    // 64 bytes of 0xFF are 512 one bits: 85 full groups of six give 85 underscores, and the last
    // two bits, padded with zeros to 110000, give 48, which is "w".
    expected["notice_signature"] = std::string(85, '_') + "w";
    EXPECT_EQ(body, expected);
}

} } // namespace
} // namespace velmora

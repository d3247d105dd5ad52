/*
 * Checks who may sign an ask notice and when it counts. signedRead builds a signed notice around
 * the fixed time kNow, as JSON decoded by NoticeRead, and verify runs it with a fixed subject and
 * clock. The tests then move the times, edit fields after signing, change the signer or add a list
 * of the asker's devices. Without a usable list the signer must be the key that the asker's
 * locator is derived from; with one, an acting device of the list may sign, and the root key comes
 * from the list.
 */
#include "VelmoraVault/Push/NoticeVerifier.h"

#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;

namespace {

// 2026-12-12T05:00:00Z
const Date kNow{1'797'051'600};
const std::string kSubject = "0123456789abcdef";

// Writes the builder's versions in the wire form of a list, oldest to newest as the builder holds
// them, with signatures and keys in base64url.
json chainJSON(const test::ChainBuilder& builder)
{
    json chain = json::array();
    for (const auto& version : builder.chain())
        chain.push_back({{"roster", jsonObject(version.roster)},
                         {"signature", base64URLString(version.signature)},
                         {"signed_by", base64URLString(version.signedBy)}});
    return chain;
}

// An ask notice to kSubject from `asker`, signed by `signer`.
NoticeRead signedRead(const test::TestKey& signer, const std::string& asker, double signedAfter = 0,
                      double expiresAfter = 3600, std::optional<json> chain = std::nullopt)
{
    // The offsets are seconds from kNow and may be negative or fractional: -60 is a minute
    // earlier.
    AskNoticeFields notice{"ask", asker, kSubject, "aGFzaA", timeString(kNow.adding(signedAfter)),
                           timeString(kNow.adding(expiresAfter))};
    // The kind and the asker stand both here and inside the signed notice. Only the notice is
    // covered by the signature, so the two copies can be made to disagree without breaking it.
    json body = {{"kind", "ask"},
                 {"state", "needs_you"},
                 {"asker_locator", asker},
                 {"notice", notice.toJSON()},
                 {"notice_signature", base64URLString(signer.signDER(Canonical::askNoticeBytes(notice)))},
                 {"signer_key", base64URLString(signer.publicKeyDER())}};
    // A JSON null passed as the list still adds the key with a null value, which is a different
    // input from leaving the key out.
    if (chain) body["asker_chain"] = *chain;
    return *NoticeRead::fromJSON(body);
}

std::optional<VerifiedAsker> verify(const NoticeRead& read)
{
    return NoticeVerifier::verify(read, kSubject, kNow, test::ChainBuilder::locatorFunction());
}

} // namespace

TEST(NoticeVerifier, TheTimeWindowAroundNow)
{
    const test::TestKey root = test::TestKey::generate();
    // The locator is computed from the root key, which is what lets this key sign for the asker
    // without any list.
    const std::string asker = MarkLocator::of(root.publicKeyDER());
    struct Case {
        const char* name;
        double signedAfter;
        double expiresAfter;
        bool accepted;
    };
    // A signer's clock may run ahead by up to 120 seconds, the limit included: 120 passes and 121
    // does not. Expiry has no such slack and must lie after now, so 0 is refused and 0.5 accepted.
    // That last row also needs the stamp to keep its fraction, since cut to whole seconds it would
    // equal now.
    const Case cases[] = {
        {"signed now", 0, 60, true},
        {"signed 119 s ahead", 119, 600, true},
        {"signed 120 s ahead", 120, 600, true},
        {"signed 121 s ahead", 121, 600, false},
        {"expires now", -60, 0, false},
        {"expires half a second from now", -60, 0.5, true},
        {"expired", -600, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto verified = verify(signedRead(root, asker, c.signedAfter, c.expiresAfter));
        // An ASSERT, because the checks below read the verified value.
        ASSERT_EQ(verified.has_value(), c.accepted);
        if (verified) {
            EXPECT_EQ(verified->locator, asker);
            EXPECT_EQ(verified->signerKey, root.publicKeyDER());
            // With no list the signer is itself the root, so both keys are the same here.
            EXPECT_EQ(verified->rootKey, root.publicKeyDER());
            EXPECT_EQ(verified->expiresAt, kNow.adding(c.expiresAfter));
        }
    }
}

TEST(NoticeVerifier, StampsAreStrictUTC)
{
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // A fraction of three digits is read and one of two is refused, though both would name the
    // same instant. The offset "+00:00" is refused as well, so UTC has to be written as "Z".
    const Case cases[] = {
        {"2026-12-12T05:00:00Z", 1'797'051'600},
        {"2026-12-12T05:00:00.250Z", 1'797'051'600.25},
        {"2026-12-12T05:00:00.25Z", std::nullopt},
        {"2026-12-12T05:00:00+00:00", std::nullopt},
        {"2026-12-12T05:00Z", std::nullopt},
        {"2026-13-12T05:00:00Z", std::nullopt},
        {"2026-12-12 05:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = NoticeVerifier::parseStamp(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value());
        // Comparing optionals covers both outcomes in one line: equal seconds, or absent on both
        // sides.
        EXPECT_EQ(parsed ? std::optional<double>(parsed->secondsSince1970) : std::nullopt, c.seconds);
    }
}

TEST(NoticeVerifier, EverythingTheNoticeSaysMustMatch)
{
    const test::TestKey root = test::TestKey::generate();
    const std::string asker = MarkLocator::of(root.publicKeyDER());
    const NoticeRead good = signedRead(root, asker);
    // Proves the starting point valid, so each refusal below comes from the edit and not from the
    // set-up.
    ASSERT_TRUE(verify(good));

    // The same signature in the standard alphabet with padding reads alike.
    NoticeRead standard = good;
    // Turns base64url into the standard alphabet and pads to a multiple of four. A 71-byte
    // signature, for example, has 95 characters and gains one "=".
    std::string text = *good.noticeSignature;
    std::replace(text.begin(), text.end(), '-', '+');
    std::replace(text.begin(), text.end(), '_', '/');
    while (text.size() % 4 != 0) text += '=';
    standard.noticeSignature = text;
    EXPECT_TRUE(verify(standard));

    struct Case {
        const char* name;
        std::function<void(NoticeRead&)> edit;
    };
    // The edits happen after signing and nothing is signed again. Changing the outer kind or asker
    // leaves the signed notice intact, so those rows need a comparison between read and notice;
    // the signature alone would still hold. Missing or undecodable parts must give no value, not
    // an exception.
    const Case cases[] = {
        {"another kind in the read", [](NoticeRead& r) { r.kind = "escrow_task"; }},
        {"addressed to another mark", [](NoticeRead& r) { r.notice->subjectLocator = "fedcba9876543210"; }},
        {"another asker in the read", [](NoticeRead& r) { r.askerLocator = "fedcba9876543210"; }},
        {"a changed content hash", [](NoticeRead& r) { r.notice->contentHash = "b3RoZXI"; }},
        {"no notice", [](NoticeRead& r) { r.notice.reset(); }},
        {"no signature", [](NoticeRead& r) { r.noticeSignature.reset(); }},
        {"no signer key", [](NoticeRead& r) { r.signerKey.reset(); }},
        {"no asker", [](NoticeRead& r) { r.askerLocator.reset(); }},
        {"signature not base64", [](NoticeRead& r) { r.noticeSignature = "!!"; }},
        {"signer key not base64", [](NoticeRead& r) { r.signerKey = "a"; }},
        {"unreadable signing time", [](NoticeRead& r) { r.notice->signedAt = "yesterday"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row keeps the edits from adding up.
        NoticeRead read = good;
        c.edit(read);
        EXPECT_FALSE(verify(read).has_value());
    }
}

TEST(NoticeVerifier, WithoutAListOnlyTheAskersOwnKeyMaySign)
{
    const test::TestKey root = test::TestKey::generate();
    const test::TestKey other = test::TestKey::generate();
    const std::string asker = MarkLocator::of(root.publicKeyDER());
    EXPECT_TRUE(verify(signedRead(root, asker)));
    // The signature itself is good, but the key does not lead to the asker's locator.
    EXPECT_FALSE(verify(signedRead(other, asker)));

    // A null list is no list; an empty one, or an object without a usable
    // "chain", falls back the same way.
    for (const json& chain : {json(nullptr), json::array(), json({{"chain", json::array()}}), json({{"chain", "x"}}),
                              json("text")}) {
        SCOPED_TRACE(chain.dump());
        EXPECT_TRUE(verify(signedRead(root, asker, 0, 3600, chain)));
        // Falling back must not loosen the rule: whatever the odd list looks like, a foreign key
        // is still refused.
        EXPECT_FALSE(verify(signedRead(other, asker, 0, 3600, chain)));
    }
}

TEST(NoticeVerifier, AVerifiedListNamesTheRootAndItsActingDevicesMaySign)
{
    const test::ChainBuilder builder;
    const test::TestKey& device = builder.firstDevice();
    const json chain = chainJSON(builder);

    // The list is accepted bare or wrapped in an object under "chain", with the same result.
    for (const json& given : {chain, json({{"chain", chain}})}) {
        SCOPED_TRACE(given.is_array() ? "a list" : "an object holding the list");
        const auto verified = verify(signedRead(device, builder.locator(), 0, 3600, given));
        ASSERT_TRUE(verified.has_value());
        EXPECT_EQ(verified->signerKey, device.publicKeyDER());
        EXPECT_EQ(verified->rootKey, builder.head().rootPublicKey);
        // The device signs, yet the asker is identified by the root from the head of the list.
        // Mixing the two up would go unnoticed in the tests without a list, where they are equal.
        EXPECT_NE(verified->rootKey, verified->signerKey);
    }

    // A key that is not an acting device of the list.
    EXPECT_FALSE(verify(signedRead(test::TestKey::generate(), builder.locator(), 0, 3600, chain)));
    // The list of another mark.
    const test::ChainBuilder stranger;
    // Signer and list fit each other here, so what is wrong is only that the list belongs to a
    // different locator than the asker's.
    EXPECT_FALSE(verify(signedRead(stranger.firstDevice(), builder.locator(), 0, 3600, chainJSON(stranger))));

    // One unreadable version refuses the whole notice.
    json damaged = chain;
    // The same signer passes with the undamaged list above, so the added entry alone causes the
    // refusal. The damage is tried at the end and then at the front, so neither position may be
    // skipped over.
    damaged.push_back("not a version");
    EXPECT_FALSE(verify(signedRead(device, builder.locator(), 0, 3600, damaged)));
    damaged = chain;
    damaged.insert(damaged.begin(), json::object());
    EXPECT_FALSE(verify(signedRead(device, builder.locator(), 0, 3600, damaged)));
}

} } // namespace

/*
 * Checks how the signature on an ask is verified, which verdict each flaw gets, and how the ask is
 * hashed. The fixture fills an ask with fixed fields and signs the statement rebuilt from it with
 * a fresh session key. The tests then edit the ask or a copy of it and compare the new verdict or
 * hash with the expected one. Verification and hashing both start from the statement rebuilt out
 * of the ask's present fields, so a change to a signed field after signing shows in both.
 */
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Requests/AskerSignature.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::Requests {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;

// The constructor signs last, so the signature covers the fields set before it. Editing the ask
// later leaves the old signature in place, which the forged cases rely on; call sign() again when
// an edited ask has to verify.
struct Signed {
    SoftwareSessionKey key = SoftwareSessionKey::generate();
    Ask ask;

    Signed()
    {
        ask.id = "req_1";
        ask.requester = "Bay Clinic";
        ask.requester_locator = "0123456789abcdef";
        ask.requester_signed_at = "2026-12-12T09:00:00.000Z";
        ask.subject_locator = "fedcba9876543210";
        ask.purpose = "Registration";
        // The keys stand out of sorted order here, so sorting shows in the statement: age_over:18
        // moves ahead of field:legal_name.
        ask.claims = {Claim{"field:legal_name", "disclose", "To register you", {}, {}, {}, {}, {}},
                      Claim{"age_over:18", "predicate", {}, {}, {}, {}, {}, {}}};
        sign();
    }
    // The statement is dereferenced unchecked, so the ask must be one that a statement can be
    // built for.
    void sign() { ask.requester_signature = base64URLString(key.sessionSign(signedStatement(ask)->second, "", {})); }
};

TEST(AskerSignature, TheRebuiltStatementVerifiesAgainstTheAskersKeys)
{
    Signed s;
    const Bytes other = SoftwareSessionKey::generate().publicSPKI();
    // The matching key stands second: a key that fails does not end the search.
    EXPECT_EQ(checkSignature(s.ask, {other, s.key.publicSPKI()}), AskerCheck::verified("0123456789abcdef"));
    EXPECT_EQ(checkSignature(s.ask, {other}),
              AskerCheck::forged("it does not verify against any device that mark authorizes"));
    EXPECT_EQ(checkSignature(s.ask, {}), AskerCheck::forged("it does not verify against any device that mark authorizes"));

    // Standard base64 without padding still reads.
    Ask standard = s.ask;
    std::string text = *standard.requester_signature;
    // The two alphabets differ in two characters only, so the text still stands for the same
    // signature bytes.
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    standard.requester_signature = text;
    EXPECT_EQ(checkSignature(standard, {s.key.publicSPKI()}).kind, AskerCheck::Kind::verified);

    Ask empty = s.ask;
    // Present but empty is neither unsigned nor unreadable; it gets the verdict of a signature
    // that no key matches.
    empty.requester_signature = "";
    EXPECT_EQ(checkSignature(empty, {s.key.publicSPKI()}),
              AskerCheck::forged("it does not verify against any device that mark authorizes"));
    Ask unreadable = s.ask;
    unreadable.requester_signature = "not base64!";
    EXPECT_EQ(checkSignature(unreadable, {s.key.publicSPKI()}), AskerCheck::forged("the signature is not readable"));

    // The callback address is part of what was signed.
    Ask called = s.ask;
    called.callback_url = "https://example.test/back";
    EXPECT_EQ(checkSignature(called, {s.key.publicSPKI()}).kind, AskerCheck::Kind::forged);
}

TEST(AskerSignature, AbsentFieldsAndUnknownKindsHaveTheirOwnVerdicts)
{
    Signed s;
    Ask unsignedAsk = s.ask;
    unsignedAsk.requester_signature.reset();
    EXPECT_EQ(checkSignature(unsignedAsk, {s.key.publicSPKI()}), AskerCheck::unsignedAsk());
    Ask noTime = s.ask;
    // The signature is still there, but without its signing time the ask counts as unsigned and
    // has no hash.
    noTime.requester_signed_at.reset();
    EXPECT_EQ(checkSignature(noTime, {s.key.publicSPKI()}), AskerCheck::unsignedAsk());
    EXPECT_FALSE(askHash(noTime).has_value());
    EXPECT_FALSE(askHash(unsignedAsk).has_value());

    Ask unknown = unsignedAsk;
    unknown.claims.push_back(Claim{"terms", "Confirm", {}, {}, {}, {}, {}, {}});
    // This ask has no signature and no keys are given, yet the unknown kind decides the verdict,
    // so it ranks ahead of both.
    const AskerCheck verdict = checkSignature(unknown, {});
    EXPECT_EQ(verdict, AskerCheck::couldNotCheck(
                           "this version of Velmora does not know a question of the kind \"Confirm\" yet, so it cannot "
                           "rebuild what was signed. Update Velmora, or answer on your iPhone"));
    EXPECT_EQ(kindCheck(unknown), verdict);
}

TEST(AskerSignature, AnEmptySubjectRebuildsTheUnaddressedStatement)
{
    Signed s;
    s.ask.subject_locator = "";
    const json items = json::parse(signedStatement(s.ask)->second);
    // An empty subject is left out instead of being written as an empty text, so there are seven
    // items; with a subject there are eight, as the last check shows.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], "velmora/request/v1");
    EXPECT_EQ(items[5], ""); // no callback address
    // Claims are sorted by key, whatever their order in the ask.
    EXPECT_EQ(items[6][0][0], "age_over:18");
    s.ask.subject_locator = "fedcba9876543210";
    EXPECT_EQ(json::parse(signedStatement(s.ask)->second).size(), 8u);
}

TEST(AskerSignature, TheAskHashFollowsTheSignedFieldsNotTheSignature)
{
    Signed s;
    const std::string hash = *askHash(s.ask);
    EXPECT_EQ(hash, Canonical::sha256Hex(signedStatement(s.ask)->second));
    Ask forged = s.ask;
    forged.requester_signature = "AAAA";
    EXPECT_EQ(askHash(forged), hash);
    for (const auto& edit : std::vector<std::function<void(Ask&)>>{
             [](Ask& a) { a.purpose = "Other"; },
             [](Ask& a) { a.claims[0].reason = "Other"; },
             [](Ask& a) { a.callback_url = "https://example.test"; },
         }) {
        // Each edit starts from a fresh copy, so every signed field has to change the hash by
        // itself.
        Ask changed = s.ask;
        edit(changed);
        EXPECT_NE(askHash(changed), hash);
    }
}

} } // namespace
} // namespace velmora::Requests

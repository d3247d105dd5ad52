/*
 * Checks how escrow grants are read from a directory's reply, put into words, judged by their
 * signature and answered. A grant read from JSON supplies the task, state and marks that the
 * wording is made from. Its signature is judged in two steps: first without keys, for what the
 * grant alone can show, then against the relying party's keys. Answers go out with a context that
 * holds the directory's address and the person's own locator. A grant about another locator is
 * stopped before any request is made.
 */
#include "VelmoraVault/Requests/EscrowGrants.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Requests/RequestActs.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Vault/VaultItem.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/identity/IdentityWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::EscrowGrants {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;

// A complete record that reads without error; each call builds a new one, so a test can drop or
// change a key freely. In nested braces the pairs become an object, while the single text under
// fields becomes a list of one.
json wireGrant()
{
    return {{"id", "esc_1"},
            {"binding_id", "bind_1"},
            {"subject_locator", "0123456789abcdef"},
            {"relying_locator", "4f2a9c1e55aa77bb"},
            {"processor_locator", "4f2a9c1e00000000"},
            {"task", "background_check"},
            {"basis", "consent"},
            {"reason", ""},
            {"fields", {"field:legal_name"}},
            {"asked_at", "2026-12-12T09:00:00.000Z"},
            {"task_signature", "AAAA"},
            {"state", "asked"},
            {"expires_at", "2026-12-20T12:00:00Z"},
            {"granted_at", nullptr},
            {"grant_signature", "ignored"}};
}

Bytes bytesOf(const json& value)
{
    const std::string text = value.dump();
    return Bytes(text.begin(), text.end());
}

TEST(EscrowGrants, RecordsReadTheirKeysAndFailWithoutARequiredOne)
{
    const Grant grant = Grant::fromJSON(wireGrant());
    EXPECT_EQ(grant.id, "esc_1");
    EXPECT_EQ(grant.fields, std::vector<std::string>{"field:legal_name"});
    // A null and a missing key read alike: granted_at is null in the sample, and revoked_by is not
    // there at all.
    EXPECT_EQ(grant.granted_at, std::nullopt);
    EXPECT_EQ(grant.revoked_by, std::nullopt);

    for (const char* key : {"id", "fields", "task_signature", "state", "expires_at"}) {
        json missing = wireGrant();
        missing.erase(key);
        EXPECT_THROW(Grant::fromJSON(missing), Canonical::DecodingError) << key;
    }
    json wrong = wireGrant();
    // The sample has no sealed_hash and still reads, so the key may be absent; when present with
    // the wrong kind of value, it fails the record.
    wrong["sealed_hash"] = 7;
    EXPECT_THROW(Grant::fromJSON(wrong), Canonical::DecodingError);
    wrong = wireGrant();
    // One entry that is not text fails the whole record; the list is not cut down to the entries
    // that read.
    wrong["fields"] = json::array({"a", 1});
    EXPECT_THROW(Grant::fromJSON(wrong), Canonical::DecodingError);

    // One bad grant fails the whole reply; a reply without the list fails.
    EXPECT_EQ(grantsFromReply(bytesOf({{"grants", json::array({wireGrant()})}, {"more", 1}})).size(), 1u);
    EXPECT_THROW(grantsFromReply(bytesOf({{"grants", json::array({wireGrant(), json::object()})}})),
                 Canonical::DecodingError);
    EXPECT_THROW(grantsFromReply(bytesOf(json::object())), Canonical::DecodingError);
}

TEST(EscrowGrants, WordsForTasksStatesAndMarks)
{
    // A code without a title of its own is shown with its underscores turned into spaces. Matching
    // is exact, so Background_Check is such a code and keeps its capitals.
    const std::pair<const char*, const char*> titles[] = {
        {"background_check", "A background check"},
        {"workers_comp", "A workers' compensation claim"},
        {"insurance_claim", "An insurance claim"},
        {"subpoena", "A court order"},
        {"emergency_care", "Emergency medical care"},
        {"licence_verification", "Checking a license"},
        {"tenant_screening", "tenant screening"},
        {"Background_Check", "Background Check"},
    };
    for (const auto& [code, title] : titles) EXPECT_EQ(taskTitle(code), title) << code;

    Grant grant = Grant::fromJSON(wireGrant());
    // Who revoked matters only for a revoked grant, and anyone but the relying party, or nobody
    // named, reads as the person. A state that is not known, even one that differs only in case,
    // reads as over.
    const std::tuple<const char*, std::optional<std::string>, const char*> states[] = {
        {"asked", std::nullopt, "waiting on you"},
        {"granted", std::nullopt, "sent, being checked"},
        {"reported", std::nullopt, "checked"},
        {"refused", std::nullopt, "you said no"},
        {"revoked", std::string("relying"), "they took back the request"},
        {"revoked", std::string("subject"), "you took it back"},
        {"revoked", std::nullopt, "you took it back"},
        {"expired", std::nullopt, "the window closed"},
        {"Asked", std::nullopt, "over"},
        {"paused", std::nullopt, "over"},
    };
    for (const auto& [state, by, words] : states) {
        grant.state = state;
        // Set in every round, also to nothing, so a value from an earlier row does not carry over.
        grant.revoked_by = by;
        EXPECT_EQ(stateWords(grant), words) << state;
    }

    // Just a mark of 16 characters is shortened, to its first eight in two groups of four; with 15
    // or 17 it is shown as it is.
    EXPECT_EQ(shortMark("4f2a9c1e55aa77bb"), "4f2a 9c1e");
    EXPECT_EQ(shortMark("4f2a9c1e55aa77b"), "4f2a9c1e55aa77b");
    EXPECT_EQ(shortMark("4f2a9c1e55aa77bb0"), "4f2a9c1e55aa77bb0");

    grant.task = "background_check";
    // The title loses its capital inside the sentence, and only a count of one takes the singular,
    // so zero reads as details.
    EXPECT_EQ(grantPrompt(1, grant), "Send 1 detail to 4f2a 9c1e for a background check");
    EXPECT_EQ(grantPrompt(3, grant), "Send 3 details to 4f2a 9c1e for a background check");
    EXPECT_EQ(grantPrompt(0, grant), "Send 0 details to 4f2a 9c1e for a background check");
    EXPECT_EQ(refusePrompt(grant), "Refuse a background check asked by 4f2a 9c1e");
    EXPECT_EQ(revokePrompt(grant), "Take back what you sent 4f2a 9c1e");
}

TEST(EscrowGrants, AServerGrantIDTravelsAsOneEscapedSegment)
{
    velmora::test::IdentityWorld world;
    world.gate->script({PresenceAnswer::allow});
    IdentityKey::create(PresencePolicy::userPresence);
    testing::FakeDirectory directory;
    // Every POST is accepted, so a request to a wrong address would be logged as well and show up
    // in the path checks below.
    directory.on("POST", ".*", [](const testing::FakeDirectory::Request&, const std::smatch&,
                                  testing::FakeDirectory::State&) {
        return testing::FakeDirectory::Reply::json(200, {{"status", "ok"}});
    });
    Requests::Context context;
    context.base = *Url::parse(directory.baseText() + "/");
    context.locator = "0123456789abcdef";
    Grant grant = Grant::fromJSON(wireGrant());
    // Sent raw, each of these characters would change the address: the dots climb out of the
    // grants path, the question mark starts a query and the hash sign starts a fragment.
    grant.id = "esc/../../marks/x?y#z";
    const Answer answer = refuse(context, grant, "Not for this purpose.");
    EXPECT_TRUE(answer.succeeded) << answer.error.value_or("");
    ASSERT_EQ(directory.requests().size(), 1u);
    // The raw path is compared as it was sent, the other one after decoding. The ID comes back
    // whole in the decoded path, while the raw one has no dot segment.
    const std::string raw = directory.requests()[0].rawPath;
    EXPECT_EQ(raw.rfind("/api/escrow/grants/", 0), 0u) << raw;
    EXPECT_EQ(directory.requests()[0].path, "/api/escrow/grants/esc/../../marks/x?y#z/refuse");
    EXPECT_EQ(raw.find("/../"), std::string::npos) << raw;
    EXPECT_EQ(directory.requests()[0].query, "");
    EXPECT_EQ(world.gate->requests().back().prompt, "Refuse a background check asked by 4f2a 9c1e");
}

// The relying party's signature covers the mark a check is about: one about
// another mark is no check of this one, however well it is signed, and
// nothing of this mark's is read or sealed for it.
TEST(EscrowGrants, ACheckAboutAnotherMarkIsNoCheckOfThisOne)
{
    const std::string me = "0123456789abcdef";
    const p256::PrivateKey relying = *p256::PrivateKey::generate();
    // The checks take public keys wrapped as subject public key info, so the bare X9.63 point is
    // converted first.
    const Bytes relyingKey = *p256::subjectPublicKeyInfo(relying.publicKeyX963());
    const auto signedFor = [&](const std::string& subject) {
        Grant grant = Grant::fromJSON(wireGrant());
        grant.subject_locator = subject;
        // Signed after the subject is set, so the signature is valid for whichever mark is named.
        grant.task_signature = base64URLString(*relying.sign(taskStatement(grant)));
        return grant;
    };
    const Grant mine = signedFor(me);
    // No verdict at this step means that nothing in the grant speaks against it yet; the keys
    // decide next.
    EXPECT_EQ(standingWithoutKeys(mine, me), std::nullopt);
    EXPECT_EQ(taskStanding(mine, *taskSignature(mine), {relyingKey}, me),
              Requests::AskerCheck::verified(mine.relying_locator));

    const Grant theirs = signedFor("fedcba9876543210");
    const auto notOurs = Requests::AskerCheck::forged("it was signed for another mark, not for yours");
    EXPECT_EQ(standingWithoutKeys(theirs, me), notOurs);
    // The right key is offered and the signature fits it, so only the subject can be the cause of
    // this verdict.
    EXPECT_EQ(taskStanding(theirs, *taskSignature(theirs), {relyingKey}, me), notOurs);
    Grant unreadable = theirs;
    unreadable.task_signature = "not base64!";
    // This grant has both flaws, and the unreadable signature is reported ahead of the wrong mark.
    EXPECT_EQ(standingWithoutKeys(unreadable, me), Requests::AskerCheck::forged("the signature is not readable"));

    testing::FakeDirectory directory;
    Requests::Context context;
    context.base = *Url::parse(directory.baseText() + "/");
    context.locator = me;
    // This calls the free function grant; a local variable of that name in this scope would hide
    // it.
    const Answer answer = grant(context, theirs, {});
    EXPECT_FALSE(answer.succeeded);
    EXPECT_EQ(answer.error, std::optional<std::string>("This check is about another mark, not yours, so nothing was sent."));
    // The log is empty, so not even the relying party's keys were asked for.
    EXPECT_TRUE(directory.requests().empty());
}

} } // namespace
} // namespace velmora::EscrowGrants

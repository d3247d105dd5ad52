/*
 * Checks GrantCheck against a sound grant that each test then alters. World fills in the grant,
 * hashes the sealed text and signs as both subject and relying party, in that order, because the
 * signatures cover the fields and the hash. A test that alters a signed field either calls sign()
 * again to keep the grant sound or leaves the old signatures to provoke a failure. The later tests
 * hold a deposit's binding and the sealed material against the same grant.
 */
#include "VelmoraVault/Asks/GrantCheck.h"

#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"

#include "EscrowFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using Failure = GrantCheck::Failure;

namespace {

// The time is passed to the check, so the results do not depend on the machine's clock. World's
// dates sit around it: granted two hours earlier, expiring 24 hours later.
const Date kNow{1781524800}; // 2026-06-15T12:00:00Z
const std::string kProcessor = "00000000000000aa";

// key must stay declared before spki, which is computed from it.
struct Party {
    p256::PrivateKey key = *p256::PrivateKey::generate();
    Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
};

struct World {
    Party subject, relying;
    // Hashed but not opened in these tests, so it need not be a real sealed envelope.
    std::string sealed = "c2VhbGVk";
    ProcessorClient::Grant grant;

    World()
    {
        grant.id = "esc_0123456789abcdef0123456789abcdef";
        grant.binding_id = "bind_1";
        grant.subject_locator = "00000000000000bb";
        grant.relying_locator = "00000000000000cc";
        grant.processor_locator = kProcessor;
        grant.task = "background_check";
        grant.basis = "consent";
        grant.reason = "hiring";
        grant.fields = {"field:legal_name", "field:date_of_birth"};
        grant.asked_at = "2026-06-14T09:00:00.000Z";
        grant.state = "granted";
        grant.expires_at = "2026-06-16T12:00:00.000Z";
        grant.granted_at = "2026-06-15T10:00:00.000Z";
        // Must come before sign(), which dereferences sealed_hash and puts it under the subject's
        // signature.
        grant.sealed_hash = EscrowSeal::sealedHash(sealed);
        sign();
    }

    // Signs the grant as it now stands, so call it again after changing a signed field. The
    // parties sign different messages: the id, sealed hash and grant time are just in the
    // subject's, while the relying locator, basis, reason and asked_at are just in the relying
    // party's. sealed_hash and granted_at must be set, since both are dereferenced.
    void sign(bool raw = false)
    {
        // The key signs in DER, whose length varies; raw is r and s side by side, 32 bytes each.
        const auto form = [&](const Bytes& der) { return raw ? p256::Signature::fromDER(der)->raw() : der; };
        grant.grant_signature = base64URLString(form(*subject.key.sign(Canonical::escrowGrantBytes(
            grant.id, grant.binding_id, grant.subject_locator, kProcessor, grant.task, *grant.sealed_hash,
            grant.expires_at, *grant.granted_at, grant.fields))));
        grant.task_signature = base64URLString(form(*relying.key.sign(Canonical::escrowTaskBytes(
            grant.binding_id, grant.relying_locator, grant.subject_locator, kProcessor, grant.task, grant.basis,
            grant.reason, grant.expires_at, grant.asked_at, grant.fields))));
    }

    // Uses one key for each side. Tests that need other key lists call verifyGrant themselves.
    void verify() const { GrantCheck::verifyGrant(grant, kProcessor, {subject.spki}, {relying.spki}, kNow); }
};

template <typename F>
std::optional<Failure> failureOf(F&& f)
{
    return escrowtest::failureOf<Failure>(std::forward<F>(f));
}

} // namespace

TEST(GrantCheck, ASoundGrantPassesInEitherSignatureForm)
{
    World w;
    EXPECT_NO_THROW(w.verify());
    // The caller gives no hint of the signature form; verifyGrant has to accept both by itself.
    w.sign(true);
    EXPECT_NO_THROW(w.verify());
    // Fields are signed sorted, whatever order they arrive in.
    std::swap(w.grant.fields[0], w.grant.fields[1]);
    // The signatures are not renewed after the swap, so they hold only if the order of arrival
    // stays out of the signed bytes.
    EXPECT_NO_THROW(w.verify());
    // An unreadable key before the good one is skipped.
    EXPECT_NO_THROW(GrantCheck::verifyGrant(w.grant, kProcessor, {bytesOf("junk"), w.subject.spki},
                                            {w.relying.spki}, kNow));
    // Fractional seconds are optional, and any offset reads.
    w.grant.expires_at = "2026-06-16T12:00:00Z";
    // Both messages contain expires_at as text, so even another spelling of the same moment needs
    // new signatures.
    w.sign();
    EXPECT_NO_THROW(w.verify());
    // Half a second after kNow, so the fraction must count: without it the window would end
    // exactly at kNow, which a case in the next test shows to be closed.
    w.grant.expires_at = "2026-06-15T12:00:00.5+00:00";
    w.sign();
    EXPECT_NO_THROW(w.verify());
}

TEST(GrantCheck, TheFirstProblemOfTheGrantIsReported)
{
    // The changes are made without signing again, so the rows also fix the order of the checks.
    // Altering expires_at breaks both signatures too, yet the closed window is what gets reported.
    // An empty sentence means that the wording is not compared for that row.
    struct Case {
        const char* name;
        std::function<void(World&)> change;
        Failure failure;
        std::string sentence;
    } cases[] = {
        {"another processor", [](World& w) { w.grant.processor_locator = "00000000000000dd"; },
         Failure::notThisProcessor("00000000000000dd"), "the grant names processor 00000000000000dd, not this one"},
        {"capitalised state", [](World& w) { w.grant.state = "Granted"; }, Failure::notGranted("Granted"),
         "the grant is Granted, not granted"},
        {"revoked", [](World& w) { w.grant.state = "revoked"; }, Failure::notGranted("revoked"), ""},
        {"expires now", [](World& w) { w.grant.expires_at = "2026-06-15T12:00:00.000Z"; },
         Failure::windowClosed("2026-06-15T12:00:00.000Z"), "the grant's window closed at 2026-06-15T12:00:00.000Z"},
        {"not a date", [](World& w) { w.grant.expires_at = "soon"; }, Failure::windowClosed("soon"),
         "the grant's window closed at soon"},
        {"empty hash before missing signatures",
         [](World& w) {
             // Three problems at once, of which the hash is reported, so it is looked at before
             // either signature. An empty hash counts as missing.
             w.grant.sealed_hash = "";
             w.grant.grant_signature.reset();
             w.grant.task_signature.reset();
         },
         Failure::missing("sealed hash"), "the grant carries no sealed hash"},
        {"no grant time", [](World& w) { w.grant.granted_at.reset(); }, Failure::missing("grant time"), ""},
        {"grant signature not base64", [](World& w) { w.grant.grant_signature = "not base64!"; },
         Failure::missing("subject's signature"), "the grant carries no subject's signature"},
        {"no task signature", [](World& w) { w.grant.task_signature.reset(); },
         Failure::missing("relying party's signature"), ""},
        {"subject signed something else", [](World& w) { w.grant.granted_at = "2026-06-15T10:00:01.000Z"; },
         Failure::subjectDidNotSign(),
         "the subject's signature over this grant does not verify against any key her mark authorizes"},
        {"relying party signed something else", [](World& w) { w.grant.basis = "law"; },
         Failure::relyingPartyDidNotSign(),
         "the relying party's signature over this task does not verify against any key its mark authorizes"},
        {"signatures swapped", [](World& w) { std::swap(w.grant.grant_signature, w.grant.task_signature); },
         Failure::subjectDidNotSign(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each case keeps one change from reaching the next.
        World w;
        c.change(w);
        const auto failure = failureOf([&] { w.verify(); });
        ASSERT_TRUE(failure);
        EXPECT_EQ(*failure, c.failure);
        if (!c.sentence.empty()) {
            EXPECT_EQ(failure->description(), c.sentence);
        }
    }
    World w;
    // With no key to try, the result is the same as for a signature that fails under each key.
    EXPECT_EQ(failureOf([&] { GrantCheck::verifyGrant(w.grant, kProcessor, {}, {w.relying.spki}, kNow); }),
              Failure::subjectDidNotSign());
}

TEST(GrantCheck, TheBindingMustNameThisGrant)
{
    const World w;
    EscrowDeposit deposit;
    // deposit.grant is still unset here: a deposit without a binding passes, and a binding has to
    // match only when there is one.
    EXPECT_NO_THROW(GrantCheck::verifyBinding(deposit, w.grant, kProcessor));
    const auto binding = EscrowDeposit::GrantBinding::make(w.grant.id, w.grant.subject_locator, kProcessor,
                                                           w.grant.relying_locator, w.grant.task, w.grant.fields);
    deposit.grant = binding;
    EXPECT_NO_THROW(GrantCheck::verifyBinding(deposit, w.grant, kProcessor));

    // part is the name the failure must carry. Fields appear twice because the list must match in
    // order as well as in length; the same two fields swapped already count as a difference.
    struct Case {
        const char* part;
        std::function<void(EscrowDeposit::GrantBinding&)> change;
    } cases[] = {
        {"grant id", [](auto& b) { b.grantID = "esc_x"; }},
        {"subject", [](auto& b) { b.subjectLocator = "x"; }},
        {"processor", [](auto& b) { b.processorLocator = "x"; }},
        {"relying party", [](auto& b) { b.relyingLocator = "x"; }},
        {"task", [](auto& b) { b.task = "subpoena"; }},
        {"fields", [](auto& b) { std::swap(b.fields[0], b.fields[1]); }},
        {"fields", [](auto& b) { b.fields.pop_back(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        // Goes back to the matching binding, so that one part differs at a time.
        deposit.grant = binding;
        c.change(*deposit.grant);
        EXPECT_EQ(failureOf([&] { GrantCheck::verifyBinding(deposit, w.grant, kProcessor); }),
                  Failure::depositForAnotherGrant(c.part));
    }
    EXPECT_EQ(Failure::depositForAnotherGrant("relying party").description(),
              "the deposit was made for another grant: relying party differs");
}

TEST(GrantCheck, TheMaterialMustHashToWhatBothSidesName)
{
    // Three hashes must agree: the one computed from the text, the one in the grant and the one
    // passed in. The calls below upset them one at a time, and each gives the same failure.
    World w;
    const std::string hash = *w.grant.sealed_hash;
    EXPECT_EQ(GrantCheck::verifySealed(w.sealed, w.grant, hash), hash);
    EXPECT_EQ(failureOf([&] { GrantCheck::verifySealed(w.sealed, w.grant, "other"); }),
              Failure::materialNotWhatWasSigned());
    // Grant and argument still agree here; the text alone has changed.
    EXPECT_EQ(failureOf([&] { GrantCheck::verifySealed(w.sealed + "x", w.grant, hash); }),
              Failure::materialNotWhatWasSigned());
    // An absent hash is treated as a mismatch here, whereas verifyGrant reports an empty one as
    // missing.
    w.grant.sealed_hash.reset();
    EXPECT_EQ(failureOf([&] { GrantCheck::verifySealed(w.sealed, w.grant, hash); }),
              Failure::materialNotWhatWasSigned());
}

} } // namespace

// Hostile input: damaged deposits, sealed texts, grants and directory replies
// end in the components' failure values, never in a crash or another
// exception. Run under the sanitizer build as well.
#include "EscrowFixtures.h"
#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Asks/GrantCheck.h"
#include "VelmoraVault/Asks/ProcessorClient.h"
#include "VelmoraVault/Asks/ProcessorDecision.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::escrowtest;
using json = nlohmann::json;

namespace {

// The same id goes into the deposit's binding, the grant JSON and the scripted reply paths, so the
// client's requests land on the damaged replies.
const std::string kGrantID = "esc_0123456789abcdef0123456789abcdef";

// Works on its own copy, so callers can damage the same original again and again. One to four
// edits are made, each overwriting a byte, erasing up to eight, inserting one, or cutting off the
// tail. The result can be empty, and can equal the input when an overwrite draws the byte already
// there, so callers must not expect that every result is refused.
std::string mutated(std::string text, std::mt19937& random)
{
    const int edits = 1 + static_cast<int>(random() % 4);
    // The empty check matters because a cut at position 0 leaves nothing, and the modulo by size
    // below would then divide by zero.
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const std::size_t at = random() % text.size();
        switch (random() % 4) {
        case 0: text[at] = static_cast<char>(random() % 256); break;
        // The count may run past the end, and erase clamps it; the position is always below the
        // size, so erase does not throw.
        case 1: text.erase(at, 1 + random() % 8); break;
        // The literal holds 13 characters, mostly JSON punctuation and base64url signs, so the
        // modulus never picks the terminating null. Keep the two in step when the set changes.
        case 2: text.insert(at, 1, "{}[]\",:0aA-_="[random() % 13]); break;
        default: text.resize(at); break;
        }
    }
    return text;
}

// Runs `f`; any exception but the allowed ones fails the test.
template <typename F>
void onlyFailureValues(F&& f)
{
    // Returning normally passes as well as an allowed failure. The named types are caught before
    // std::exception, so they stay allowed even if they derive from it.
    try {
        f();
    } catch (const EscrowSeal::Failure&) {
    } catch (const EscrowDeposit::Failure&) {
    } catch (const Canonical::DecodingError&) {
    } catch (const GrantCheck::Failure&) {
    } catch (const ProcessorClient::Failure&) {
    } catch (const std::exception& e) {
        // This failure is not fatal, so the remaining rounds still run and report.
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
}

} // namespace

TEST(EscrowBadInput, DamagedDepositsAndSealedTextsFailCleanly)
{
    // A fixed seed repeats the same draws on each run. The key is generated afresh, though, so the
    // sealed text differs between runs.
    std::mt19937 random(39);
    const chip::TestState pki;
    const auto key = *p256::PrivateKey::generate();
    const Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
    EscrowDeposit deposit = EscrowDeposit::fromItems({"field:legal_name", "field:surname"}, {passportItem(pki)}, kNow);
    // The binding puts a grant member into the wire text, so the edits can also hit the part of
    // the reader that decodes it.
    deposit.grant = EscrowDeposit::GrantBinding::make(kGrantID, "s", "p", "r", "t", {"field:legal_name"});
    const Bytes wire = deposit.wireData();
    const std::string sealed = EscrowSeal::seal(wire, {spki});
    const std::string wireText(wire.begin(), wire.end());
    // The base64url layer is taken off here so that edits can be made beneath it. Encoding them
    // again below gives well-formed base64url, and the damage reaches what open reads after
    // decoding.
    const std::string outerText = [&] {
        const Bytes outer = *base64URLDecodeStrict(sealed);
        return std::string(outer.begin(), outer.end());
    }();
    const std::vector<X509Certificate> anchors = {certificate(pki.csca.certificate())};

    for (int round = 0; round < 300; ++round) {
        // All three calls in a round share one generator, so adding or removing a draw changes
        // every later input.
        onlyFailureValues([&] {
            const EscrowDeposit read = EscrowDeposit::fromWireData(bytesOf(mutated(wireText, random)));
            // Whatever reads is examined and decided without failing.
            (void)read.examine(anchors, kNow);
            (void)ProcessorDecision::automaticFindings(read, {"field:legal_name"}, anchors, kNow, "t");
        });
        onlyFailureValues([&] { (void)EscrowSeal::open(mutated(sealed, random), key); });
        onlyFailureValues([&] {
            (void)EscrowSeal::open(base64URLString(bytesOf(mutated(outerText, random))), key);
        });
    }
    // Nesting far beyond any deposit's is refused as unreadable.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The brackets balance, so depth is the only thing wrong with this text; a reader that
    // recursed without a limit could exhaust the stack.
    EXPECT_THROW(EscrowDeposit::fromWireData(bytesOf(deep)), Canonical::DecodingError);
    EXPECT_THROW(EscrowSeal::open(base64URLString(bytesOf(deep)), key), EscrowSeal::Failure);
}

// The deposit is put together by hand, so the damaged bytes go straight to examine without passing
// the wire reader. There is no wrapper for allowed failures here: examine has to return a verdict,
// and an exception fails the test.
TEST(EscrowBadInput, RandomEvidenceBytesBecomeVerdicts)
{
    std::mt19937 random(7);
    const chip::TestState pki;
    const VaultItem passport = passportItem(pki);
    for (int round = 0; round < 100; ++round) {
        EscrowDeposit deposit;
        deposit.values["field:legal_name"] = "x";
        EscrowDeposit::Evidence evidence{SignedCredential::Format::icao9303, passport.signedCredential->raw,
                                         passport.signedCredential->files, {"field:legal_name"}, "i"};
        // Both texts are taken from the undamaged passport in each round, so damage does not build
        // up. Even rounds then change the signed object, odd rounds data group 1.
        const std::string sod(evidence.signedBytes.begin(), evidence.signedBytes.end());
        const std::string dg1(evidence.files[1].begin(), evidence.files[1].end());
        if (round % 2 == 0)
            evidence.signedBytes = bytesOf(mutated(sod, random));
        else
            evidence.files[1] = bytesOf(mutated(dg1, random));
        deposit.evidence.push_back(evidence);
        const auto verdicts = deposit.examine({certificate(pki.csca.certificate())}, kNow);
        // One value was deposited, so one verdict comes back. Its kind is left open, because an
        // edit can leave the bytes as they were.
        EXPECT_EQ(verdicts.size(), 1u);
    }
}

TEST(EscrowBadInput, HostileGrantsAndRepliesFailCleanly)
{
    std::mt19937 random(11);
    const json grant = {{"id", kGrantID}, {"binding_id", "b"}, {"subject_locator", "s"}, {"relying_locator", "r"},
                        {"processor_locator", "0123456789abcdef"}, {"task", "t"}, {"basis", "b"}, {"reason", "r"},
                        {"fields", {"f"}}, {"asked_at", "a"}, {"state", "granted"},
                        {"expires_at", "2099-01-01T00:00:00Z"}, {"sealed_hash", "h"}, {"granted_at", "g"},
                        {"grant_signature", "AAAA"}, {"task_signature", "AAAA"}};
    const std::string grantText = grant.dump();
    velmora::testing::FakeDirectory directory;
    const auto key = *p256::PrivateKey::generate();
    // The signing function holds the key by reference, so the key must be declared before the
    // client and outlive it.
    const ProcessorClient client(*Url::parse(directory.baseText()), "0123456789abcdef",
                                 *p256::subjectPublicKeyInfo(key.publicKeyX963()),
                                 [&](const Bytes& m) { return *key.sign(m); });
    for (int round = 0; round < 150; ++round) {
        const std::string text = mutated(grantText, random);
        onlyFailureValues([&] {
            // With exceptions switched off, bad syntax yields a discarded value instead of a
            // parse_error, which the wrapper would report. So fromJSON is also tested on values
            // that never parsed.
            const json value = json::parse(text, nullptr, false);
            const auto read = ProcessorClient::Grant::fromJSON(value);
            // The subject's key is a single byte and the relying party has none, so a grant that
            // still decodes meets keys that cannot vouch for it.
            GrantCheck::verifyGrant(read, "0123456789abcdef", {Bytes{1}}, {}, kNow);
        });
        // The wrapper is built around the undamaged grant and then edited as a whole, so the
        // damage may fall on the outer members or inside the grant.
        const std::string reply = mutated(R"({"sealed":"S","sealed_hash":"H","grant":)" + grantText + "}", random);
        directory.script("GET", "/api/escrow/grants/" + kGrantID + "/open", velmora::testing::FakeDirectory::Reply::text(200, reply));
        directory.script("GET", "/api/escrow/grants/" + kGrantID, velmora::testing::FakeDirectory::Reply::text(200, reply));
        directory.script("GET", "/api/processors", velmora::testing::FakeDirectory::Reply::text(random() % 2 ? 200 : 500, reply));
        // Each call has its own wrapper; in a shared one, the first failure would skip the calls
        // after it.
        onlyFailureValues([&] { (void)client.open(kGrantID, kNow); });
        onlyFailureValues([&] { (void)client.grant(kGrantID); });
        onlyFailureValues([&] { (void)ProcessorClient::processors(client.base(), std::nullopt); });
    }
}

} } // namespace

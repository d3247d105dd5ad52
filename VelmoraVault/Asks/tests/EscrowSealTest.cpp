/*
 * Seals payloads to P-256 keys and opens them again, checking the sealed text's form, the failures
 * and the hash. The tests make fresh key pairs; those that damage a text mostly decode it to JSON
 * with outerOf, change a member and encode it again with sealedOf before opening. Failures are
 * compared as values, so a malformed text stays distinct from a readable one that has no envelope
 * for the key. The last test links sealed values to the deposit format.
 */
#include "VelmoraVault/Asks/EscrowSeal.h"

#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"

#include "EscrowFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;

namespace {

// Each instance makes its own key pair, so two recipients differ. spki is computed from key, and
// members initialise in declaration order, so key must stay declared first.
struct Recipient {
    p256::PrivateKey key = *p256::PrivateKey::generate();
    Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
};

json outerOf(const std::string& sealed) { return JsonReader::parse(*base64URLDecodeStrict(sealed)); }

// Undoes outerOf. Plain slashes match the form the first test expects from seal, so after an edit
// the text differs from a real one just by that edit.
std::string sealedOf(const json& outer)
{
    return base64URLString(JsonWriter::writeBytes(outer, JsonWriter::Slashes::plain));
}

std::optional<EscrowSeal::Failure> openFailure(const std::string& sealed, const p256::PrivateKey& key)
{
    return escrowtest::failureOf<EscrowSeal::Failure>([&] { EscrowSeal::open(sealed, key); });
}

// Compared byte for byte after opening; the JSON inside is not parsed by these tests.
const Bytes kPayload = bytesOf(R"({"v":2,"values":{"field:legal_name":"Ada/Lovelace"}})");

} // namespace

TEST(EscrowSeal, ThreeRecipientsGetTheirOwnEnvelopesAndEachOpens)
{
    const Recipient a, b, c;
    const std::string sealed = EscrowSeal::seal(kPayload, {a.spki, b.spki, c.spki});
    const json outer = outerOf(sealed);
    // Compact, keys sorted, exactly as the project's writer puts it.
    const Bytes outerBytes = *base64URLDecodeStrict(sealed);
    EXPECT_EQ(std::string(outerBytes.begin(), outerBytes.end()), JsonWriter::write(outer, JsonWriter::Slashes::plain));
    EXPECT_EQ(outer["v"], 1);
    EXPECT_EQ(outer["alg"], "velmora.escrow.seal.v1");
    ASSERT_EQ(outer["envelopes"].size(), 3u);
    std::set<std::string> epks, ivs;
    // Envelopes must follow the order in which the recipients were passed, so index i is compared
    // with order[i].
    const std::vector<const Recipient*> order = {&a, &b, &c};
    for (std::size_t i = 0; i < 3; ++i) {
        const json& envelope = outer["envelopes"][i];
        EXPECT_EQ(envelope["to"], base64URLString(order[i]->spki));
        // 65 bytes is an uncompressed P-256 point: one leading byte, then 32 bytes each for x and
        // y.
        EXPECT_EQ(base64URLDecodeStrict(envelope["epk"].get<std::string>())->size(), 65u);
        EXPECT_EQ(base64URLDecodeStrict(envelope["iv"].get<std::string>())->size(), 12u);
        // The ciphertext has the payload's length plus a 16-byte tag; the iv travels apart from
        // it.
        EXPECT_EQ(base64URLDecodeStrict(envelope["ct"].get<std::string>())->size(), kPayload.size() + 16);
        epks.insert(envelope["epk"].get<std::string>());
        ivs.insert(envelope["iv"].get<std::string>());
    }
    // A set drops duplicates, so a size of 3 shows that no epk or iv value is shared between
    // envelopes.
    EXPECT_EQ(epks.size(), 3u);
    EXPECT_EQ(ivs.size(), 3u);
    for (const Recipient* r : order) EXPECT_EQ(EscrowSeal::open(sealed, r->key), kPayload);
}

TEST(EscrowSeal, TheToMemberIsNeverConsulted)
{
    const Recipient a, b;
    json outer = outerOf(EscrowSeal::seal(kPayload, {a.spki, b.spki}));
    // Each to now names the other recipient, yet both keys still open the text, so the result
    // cannot depend on to matching the key.
    std::swap(outer["envelopes"][0]["to"], outer["envelopes"][1]["to"]);
    EXPECT_EQ(EscrowSeal::open(sealedOf(outer), a.key), kPayload);
    EXPECT_EQ(EscrowSeal::open(sealedOf(outer), b.key), kPayload);
    // An empty to does no harm either. The envelope for b is the second one, so the first must be
    // passed over without an error.
    for (json& e : outer["envelopes"]) e["to"] = "";
    EXPECT_EQ(EscrowSeal::open(sealedOf(outer), b.key), kPayload);
}

TEST(EscrowSeal, DamageIsMalformedAndAnotherKeyIsNotAddressed)
{
    const Recipient a, other;
    const std::string sealed = EscrowSeal::seal(kPayload, {a.spki});
    EXPECT_EQ(openFailure(sealed, other.key), EscrowSeal::Failure::notAddressedToThisDevice());

    json outer = outerOf(sealed);
    json empty = outer;
    // A text with zero envelopes is still readable, so it counts as not addressed rather than
    // malformed.
    empty["envelopes"] = json::array();
    EXPECT_EQ(openFailure(sealedOf(empty), a.key), EscrowSeal::Failure::notAddressedToThisDevice());

    json v2 = outer;
    v2["v"] = 2;
    // The envelope is intact and a holds the right key, so this failure comes from the version
    // alone. A number other than 1 is named in the reason, while a version given as text, in the
    // table below, makes the whole text unreadable.
    EXPECT_EQ(openFailure(sealedOf(v2), a.key), EscrowSeal::Failure::malformed("unknown envelope version 2"));
    EXPECT_EQ(openFailure(sealedOf(v2), a.key)->sentence(), "unknown envelope version 2");

    // The last two cases break the base64url, the others the JSON inside it. For the last, the
    // text is cut to a multiple of four characters and one is added: a length of 4n + 1 cannot
    // come from whole bytes, because a single character carries 6 bits.
    struct Case {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"not JSON", base64URLString(bytesOf("not json at all")), "the envelope is not readable"},
        {"an envelope lacks ct", [&] {
             json broken = outer;
             broken["envelopes"][0].erase("ct");
             return sealedOf(broken);
         }(), "the envelope is not readable"},
        {"v is text", [&] {
             json broken = outer;
             broken["v"] = "1";
             return sealedOf(broken);
         }(), "the envelope is not readable"},
        {"a space inside", sealed.substr(0, 10) + " " + sealed.substr(10), "the envelope is not base64url"},
        {"one character over", sealed.substr(0, sealed.size() - sealed.size() % 4) + "A",
         "the envelope is not base64url"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(openFailure(c.text, a.key), EscrowSeal::Failure::malformed(c.reason));
    }
}

TEST(EscrowSeal, PaddedOrStandardBase64OfTheSameBytesOpens)
{
    const Recipient a;
    const std::string sealed = EscrowSeal::seal(kPayload, {a.spki});
    const std::string standard = base64String(*base64URLDecodeStrict(sealed));
    // Guards the test itself: if both texts were equal, opening the standard form would prove
    // nothing.
    ASSERT_NE(standard, sealed);
    EXPECT_EQ(EscrowSeal::open(standard, a.key), kPayload);
    // Keeps the url alphabet and adds padding alone, so padding is covered separately from the
    // other alphabet.
    std::string padded = sealed;
    while (padded.size() % 4 != 0) padded += '=';
    EXPECT_EQ(EscrowSeal::open(padded, a.key), kPayload);
}

TEST(EscrowSeal, ADamagedEnvelopeIsSkippedForTheNextOne)
{
    const Recipient a;
    // Both envelopes are for the same key, so the second can still open once the first is spoiled.
    json outer = outerOf(EscrowSeal::seal(kPayload, {a.spki, a.spki}));
    outer["envelopes"][0]["ct"] = "AAAA";      // shorter than a tag
    EXPECT_EQ(EscrowSeal::open(sealedOf(outer), a.key), kPayload);
    outer["envelopes"][0]["epk"] = "%%%";       // not base64
    // 8 bytes where seal writes 12. With both envelopes unusable the answer is not addressed, in
    // contrast to an envelope that lacks ct altogether, which makes the text malformed.
    outer["envelopes"][1]["iv"] = base64URLString(Bytes(8, 1));
    EXPECT_EQ(openFailure(sealedOf(outer), a.key), EscrowSeal::Failure::notAddressedToThisDevice());
}

// Sealing an empty payload gives envelopes whose ciphertext is the tag alone;
// they open as empty bytes rather than as "not for this device".
TEST(EscrowSeal, AnEmptyPayloadSealsAndOpens)
{
    const Recipient a;
    const std::string sealed = EscrowSeal::seal({}, {a.spki});
    EXPECT_EQ(base64URLDecodeStrict(outerOf(sealed)["envelopes"][0]["ct"].get<std::string>())->size(), 16u);
    EXPECT_EQ(EscrowSeal::open(sealed, a.key), Bytes{});
}

TEST(EscrowSeal, SealingRefusesNoRecipientsAndABadKey)
{
    EXPECT_EQ(escrowtest::failureOf<EscrowSeal::Failure>([] { EscrowSeal::seal(kPayload, {}); }),
              EscrowSeal::Failure::noRecipients());
    const Recipient a;
    // The good key comes first, so this shows that one unreadable key fails the whole call instead
    // of being left out.
    EXPECT_THROW(EscrowSeal::seal(kPayload, {a.spki, bytesOf("not a key")}), Error);
}

TEST(EscrowSeal, TheHashCoversTheExactText)
{
    const Recipient a;
    const std::string first = EscrowSeal::seal(kPayload, {a.spki});
    const std::string second = EscrowSeal::seal(kPayload, {a.spki});
    // Payload and key are the same, but fresh values go into each seal, so neither the text nor
    // its hash can be predicted from the payload.
    EXPECT_NE(first, second);
    // A SHA-256 hash is 32 bytes, or 256 bits; at 6 bits a character that takes 43 characters
    // without padding.
    EXPECT_EQ(EscrowSeal::sealedHash(first).size(), 43u);
    EXPECT_NE(EscrowSeal::sealedHash(first), EscrowSeal::sealedHash(second));
    std::string changed = first;
    // Picks a character that is sure to differ from the old one. The changed text need not open,
    // since the hash is taken over the characters themselves.
    changed[5] = changed[5] == 'A' ? 'B' : 'A';
    EXPECT_NE(EscrowSeal::sealedHash(changed), EscrowSeal::sealedHash(first));
    // SHA-256 of "abc" (FIPS 180-2 example), unpadded base64url.
    EXPECT_EQ(EscrowSeal::sealedHash("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
}

TEST(EscrowSeal, FlatValuesRoundTripThroughTheDepositReader)
{
    const Recipient a;
    const std::map<std::string, std::string> values = {{"field:legal_name", "Ada/Lovelace"}, {"field:city", "Zürich"}};
    const std::string sealed = EscrowSeal::sealValues(values, {a.spki});
    // sealValues writes a bare object with sorted keys, plain slashes and unescaped UTF-8, without
    // the v and values wrapper that kPayload has.
    EXPECT_EQ(EscrowSeal::open(sealed, a.key), bytesOf(R"({"field:city":"Zürich","field:legal_name":"Ada/Lovelace"})"));
    EXPECT_EQ(EscrowSeal::openValues(sealed, a.key), values);

    // openValues also reads a whole deposit in its wire form; the provenance is sealed with it but
    // does not appear among the values returned.
    EscrowDeposit deposit;
    deposit.values = values;
    deposit.provenance["field:city"] = Canonical::ClaimTier::selfAsserted;
    EXPECT_EQ(EscrowSeal::openValues(EscrowSeal::seal(deposit.wireData(), {a.spki}), a.key), values);
}

} } // namespace

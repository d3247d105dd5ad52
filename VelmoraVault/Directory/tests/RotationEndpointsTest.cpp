/*
 * Checks key rotation from both ends: whether a pending rotation read from a directory is accepted
 * against a known chain, and how the client posts, lists and cosigns rotations over HTTP. Fixture
 * builds a two-version chain and a rotation that would become version 3, with hooks that alter a
 * part before it is signed. Harness joins the real client to a fake directory with a fixed clock.
 * The endpoint tests send what Fixture made and then verify what comes back with the same chain.
 */
#include "VelmoraVault/Directory/RotationEndpoints.h"

#include "TestDoubles.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/directory/FakeKeysAndRotations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using velmora::testing::FakeDirectory;
using velmora::testing::RecordingSleeper;
using Reply = FakeDirectory::Reply;
using nlohmann::json;

namespace {

const Date kStart{1'700'000'000};

std::string upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// What a test changes in a rotation before it is signed.
struct Options {
    // The hooks default to functions that do nothing because they are called without a check, and
    // an empty std::function would throw. The key pointers are borrowed and must outlive the call.
    std::function<void(Roster&)> editVersion = [](Roster&) {};
    const TestKey* versionSigner = nullptr; // the old key by default
    const TestKey* newKeySigner = nullptr;  // the new key by default
    std::function<void(AdmissionFields&)> editAdmission = [](AdmissionFields&) {};
    const TestKey* admissionSigner = nullptr; // the old key by default
};

// A mark with a Mac and a phone, and a rotation of the phone's key made by
// the editor, each part changeable before it is signed.
struct Fixture {
    // Later members are built from earlier ones, so the order must stay. The new key and its id
    // are kept as members so that repeated calls to version() give equal rosters.
    ChainBuilder builder{kStart};
    TestKey mac = builder.firstDevice();
    Uuid phoneID = builder.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::genesis);
    TestKey phone = builder.keyOf(phoneID);
    TestKey fresh = TestKey::generate();
    Uuid freshID = Uuid::random();


    // The edit comes before signing, so the signature covers the altered roster and a refusal is
    // due to the altered content, not to a broken signature.
    SignedRoster version(const Options& o = {}) const
    {
        auto rotation = RosterEditor::rotating(phoneID, fresh.publicKeyDER(), builder.head(), kStart.adding(600),
                                               freshID);
        Roster next = rotation->version;
        o.editVersion(next);
        const TestKey& signer = o.versionSigner ? *o.versionSigner : phone;
        return SignedRoster{next, signer.signDER(next.canonicalBytes()), signer.publicKeyDER()};
    }

    // Takes everything from the roster as edited, so one change does not make the other parts
    // disagree with it. The roster signature is replaced by its raw form for the wire, while the
    // new key signs the same canonical bytes in DER. The admission describes the last entry, which
    // is where the rotation puts the new one.
    PendingRotation pending(const Options& o = {}) const
    {
        const SignedRoster signed_ = version(o);
        PendingRotation p;
        p.id = "rot-1";
        p.version = signed_.roster.version;
        p.baseVersion = p.version - 1;
        p.replaces = phoneID.lowerText();
        auto wire = SignedRosterWire::of(signed_);
        wire.signature = base64URLString(*signed_.wireSignature());
        p.wire = wire;
        p.newKeySignature = (o.newKeySigner ? *o.newKeySigner : fresh).signDER(signed_.roster.canonicalBytes());
        const RosterEntry& added = signed_.roster.entries.back();
        AdmissionFields fields = RosterEditor::rotationAdmission(added, phoneID, builder.locator(),
                                                                 signed_.roster.version, signed_.roster.signedAt);
        o.editAdmission(fields);
        const TestKey& admitter = o.admissionSigner ? *o.admissionSigner : phone;
        p.admission = SignedAdmission::make(fields, [&](const Bytes& b) { return admitter.signDER(b); });
        return p;
    }
};

// Each member is built from those above it. The fake's routes are installed in the constructor
// body, before a test can send anything.
struct Harness {
    FakeDirectory fake;
    FixedClock clock{Date{1797051600}};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock);
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(), pacer, clock, sleeper};
    Harness() { velmora::testing::installKeysAndRotations(fake); }
};

} // namespace

TEST(PendingRotationTest, AGoodRotationVerifiesAndEachFailingStepRefusesIt)
{
    const Fixture f;
    const auto& chain = f.builder.chain();
    const std::string locator = f.builder.locator();
    const auto good = f.pending();
    const auto roster = good.verify(chain, locator);
    ASSERT_TRUE(roster);
    EXPECT_EQ(*roster, f.version().roster);

    const TestKey stranger = TestKey::generate();
    struct Case {
        const char* name;
        PendingRotation rotation;
        std::vector<SignedRoster> chain;
    };
    const auto edited = [&](std::function<void(PendingRotation&)> edit) {
        auto p = good;
        edit(p);
        return p;
    };
    // Each case spoils one thing in a rotation that otherwise verifies. Changes to signed content
    // go through Options, so they are signed properly and must be refused for what they say;
    // edited() changes the finished copy. The Mac is a listed device, yet neither its roster
    // signature nor its admission signature will do: both must come from the key being replaced.
    // The added "=" breaks the strict unpadded decoding. The chain cut to its first version makes
    // version 3 skip one.
    const Case cases[] = {
        {"no roster", edited([](PendingRotation& p) { p.wire.reset(); }), chain},
        {"roster texts that do not decode",
         edited([](PendingRotation& p) { p.wire->signedBy += "="; }), chain},
        {"no verified chain", good, {}},
        {"not the next version", good, {chain[0]}},
        {"does not verify on the chain",
         edited([&](PendingRotation& p) {
             p.wire->signature = base64URLString(stranger.signRaw(f.version().roster.canonicalBytes()));
         }),
         chain},
        {"also removes another entry",
         f.pending(Options{.editVersion = [&](Roster& r) {
             std::erase_if(r.entries, [&](const RosterEntry& e) { return e.kind == RosterEntry::Kind::device &&
                                                                            e.publicKey == f.mac.publicKeyDER(); });
         }}),
         chain},
        {"replaces names another entry", edited([&](PendingRotation& p) { p.replaces = f.builder.idAt(0).lowerText(); }),
         chain},
        {"new entry changes the kind",
         f.pending(Options{.editVersion = [](Roster& r) { r.entries.back().kind = RosterEntry::Kind::member; }}),
         chain},
        {"new entry changes the label",
         f.pending(Options{.editVersion = [](Roster& r) { r.entries.back().label = "New iPhone"; }}), chain},
        {"signed by another key on the list", f.pending(Options{.versionSigner = &f.mac}), chain},
        {"no new-key signature", edited([](PendingRotation& p) { p.newKeySignature.reset(); }), chain},
        {"new-key signature by another key", f.pending(Options{.newKeySigner = &stranger}), chain},
        {"no admission", edited([](PendingRotation& p) { p.admission.reset(); }), chain},
        {"admission path not rotated",
         f.pending(Options{.editAdmission = [](AdmissionFields& a) { a.path = "scanned"; }}), chain},
        {"admission offer id names another entry",
         f.pending(Options{.editAdmission = [&](AdmissionFields& a) { a.offerID = f.builder.idAt(0).lowerText(); }}),
         chain},
        {"admission without offer id", f.pending(Options{.editAdmission = [](AdmissionFields& a) { a.offerID.reset(); }}),
         chain},
        {"admission for another entry",
         f.pending(Options{.editAdmission = [](AdmissionFields& a) { a.entryID = Uuid::random().lowerText(); }}), chain},
        {"admission signed by another key", f.pending(Options{.admissionSigner = &f.mac}), chain},
    };
    // verify gives no reason for a refusal, so a case proves its own rule only as long as
    // everything else in it stays valid.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.rotation.verify(c.chain, locator));
    }

    // Ids compare in lower case.
    auto shouting = good;
    shouting.replaces = upper(good.replaces);
    shouting.admission->admission.offerID = upper(*good.admission->admission.offerID);
    // The offer id is part of the signed admission, so changing its letter case calls for a new
    // signature by the old key; replaces lies outside the signed bytes and needs none.
    shouting.admission->signature = f.phone.signDER(shouting.admission->canonicalBytes());
    EXPECT_TRUE(shouting.verify(chain, locator));
}

TEST(PendingRotationTest, ReadingPendingRotationsAndTickets)
{
    // Only the id is indispensable. The missing base version is derived as 7 - 1 = 6, and a date
    // without a time or a padded signature leaves its field empty without failing the whole
    // object. Such a rotation can be listed but does not verify.
    const json object = {{"id", "r1"}, {"version", 7}, {"new_key_signature", "AQI="}, {"effective_at", "2030-01-01"}};
    const auto p = PendingRotation::fromJSONObject(object, "0123456789abcdef");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->baseVersion, 6);
    EXPECT_EQ(p->replaces, "");
    EXPECT_FALSE(p->effectiveAt);
    EXPECT_FALSE(p->newKeySignature); // padded: strict decoding refuses it
    EXPECT_FALSE(p->wire);            // no roster: still readable
    EXPECT_FALSE(p->verify({}, "0123456789abcdef"));
    EXPECT_EQ(PendingRotation::fromJSONObject({{"version", 0}}, "x"), std::nullopt);
    // The derived base version stops at 0 and does not become -1.
    EXPECT_EQ(PendingRotation::fromJSONObject({{"id", "r"}, {"version", 0}}, "x")->baseVersion, 0);

    const auto ticket = RotationTicket::fromJSONObject(
        {{"id", "t"}, {"version", "8"}, {"replaces", "abc"}, {"effective_at", "2030-01-02T03:04:05Z"}});
    ASSERT_TRUE(ticket);
    // A version sent as text reads as 0 while the other fields survive. The date is
    // 2030-01-02T03:04:05Z in Unix seconds.
    EXPECT_EQ(*ticket, (RotationTicket{"t", 0, "abc", Date{1893553445}}));
    EXPECT_FALSE(RotationTicket::fromJSONObject({{"id", 1}}));
}

TEST(RotationEndpointsTest, PostReadVerifyAndCosignThroughTheDirectory)
{
    Harness h;
    const Fixture f;
    const auto pending = f.pending();
    const SignedRoster version = f.version();

    const auto ticket = h.client.postRotation(version, *pending.newKeySignature, *pending.admission);
    // The chain's head is version 2, so the rotation is version 3. The id and the effective date
    // are the fake directory's.
    EXPECT_EQ(ticket, (RotationTicket{"rot-1", 3, f.phoneID.lowerText(), Date{1893553445}}));
    const auto sent = h.fake.requests().back();
    EXPECT_EQ(sent.path, "/api/marks/" + f.builder.locator() + "/rotations");
    const json body = sent.json();
    EXPECT_EQ(body.at("signature"), base64URLString(*version.wireSignature())); // raw r||s on the wire
    EXPECT_EQ(body.at("signed_by"), f.phone.publicKeyText());
    // The new key's signature travels as the DER bytes it was made in, unlike the roster
    // signature, which is converted to raw form.
    EXPECT_EQ(body.at("new_key_signature"), base64URLString(*pending.newKeySignature));
    EXPECT_EQ(body.at("admissions"), json::array({pending.admission->wireObject()}));
    const json& roster = body.at("roster");
    EXPECT_EQ(roster.at("version"), 3);
    EXPECT_EQ(roster.at("locator"), f.builder.locator());
    EXPECT_EQ(roster.at("previous_hash"), base64URLString(f.builder.head().hash()));
    // Still two entries: the Mac stays and the new entry stands in the phone's place, under its
    // own id.
    EXPECT_EQ(roster.at("entries").size(), 2u);
    EXPECT_EQ(roster.at("entries")[1].at("id"), f.freshID.lowerText());

    const auto listed = h.client.rotations(f.builder.locator(), f.mac.publicKeyDER(), "2026-12-12T05:00:00.000Z",
                                           Bytes{1, 2});
    const auto read = h.fake.requests().back();
    EXPECT_EQ(read.param("by"), f.mac.publicKeyText());
    EXPECT_EQ(read.param("at"), "2026-12-12T05:00:00.000Z");
    // The bytes 1 and 2 encode to AQI without padding. The fake does not check them as a
    // signature, so only the encoding is tested here.
    EXPECT_EQ(read.param("sig"), "AQI");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].replaces, f.phoneID.lowerText());
    // What came back from the directory is checked, not believed.
    EXPECT_EQ(listed[0].verify(f.builder.chain(), f.builder.locator()), version.roster);

    // A cosigner signs the canonical bytes of the new version itself, the same bytes that the old
    // and the new key signed.
    const Bytes cosignature = f.mac.signDER(version.roster.canonicalBytes());
    EXPECT_EQ(h.client.cosignRotation(f.builder.locator(), "rot-1", f.mac.publicKeyDER(), cosignature), 3);
    EXPECT_EQ(h.fake.requests().back().json(),
              (json{{"by", f.mac.publicKeyText()}, {"signature", base64URLString(cosignature)}}));
    EXPECT_THROW(h.client.cosignRotation(f.builder.locator(), "rot-9", {}, {}), DirectoryClient::Refusal);
    // A rotation id with a "/" stays one path segment.
    EXPECT_THROW(h.client.cosignRotation(f.builder.locator(), "rot-1/x", {}, {}), DirectoryClient::Refusal);
}

TEST(RotationEndpointsTest, MalformedRequestsAndAnswers)
{
    Harness h;
    const Fixture f;
    const auto pending = f.pending();

    // A raw signature is refused before anything is sent.
    SignedRoster raw = f.version();
    // Puts the raw wire form where the client expects DER, to show that the client checks the form
    // before it converts.
    raw.signature = *raw.wireSignature();
    h.fake.clearLog();
    // Caught by hand because the text of the failure matters too, not just its type.
    try {
        h.client.postRotation(raw, *pending.newKeySignature, *pending.admission);
        FAIL() << "a raw signature was sent";
    } catch (const DirectoryClient::Failure& failure) {
        EXPECT_EQ(failure.text(), "signature is not DER");
    }
    EXPECT_TRUE(h.fake.requests().empty());

    const std::string base = "/api/marks/" + f.builder.locator() + "/rotations";
    h.fake.script("POST", base, Reply::json(200, {{"rotation", {{"version", 3}}}}));
    try {
        h.client.postRotation(f.version(), *pending.newKeySignature, *pending.admission);
        FAIL() << "a ticket without id was read";
    } catch (const DirectoryClient::Failure& failure) {
        EXPECT_EQ(failure.text(), "rotation");
    }

    h.fake.script("GET", base, Reply::json(200, json::object()));
    EXPECT_TRUE(h.client.rotations(f.builder.locator(), {}, "t", {}).empty());
    // Entries that cannot be read are dropped one by one: the first has no id and the last is not
    // an object, so one of three remains.
    h.fake.script("GET", base, Reply::json(200, {{"rotations", {{{"version", 2}}, {{"id", "ok"}}, 3}}}));
    const auto some = h.client.rotations(f.builder.locator(), {}, "t", {});
    ASSERT_EQ(some.size(), 1u);
    EXPECT_EQ(some[0].id, "ok");
    h.fake.script("GET", base, Reply::json(200, json::array()));
    EXPECT_THROW(h.client.rotations(f.builder.locator(), {}, "t", {}), DirectoryClient::Failure);

    // As with tickets, a version sent as text reads as 0; the cosigning itself still counts as
    // answered and nothing is thrown.
    h.fake.script("POST", base + "/r/cosign", Reply::json(200, {{"version", "4"}}));
    EXPECT_EQ(h.client.cosignRotation(f.builder.locator(), "r", {}, {}), 0);
}

} } // namespace

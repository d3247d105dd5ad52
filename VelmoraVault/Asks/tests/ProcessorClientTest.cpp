/*
 * Runs ProcessorClient against a scripted FakeDirectory and checks both the requests it sends and
 * what it makes of the replies. World joins the fake, a fresh key and a client that signs with
 * that key, so a test can take a signature from a recorded request and verify it over bytes
 * rebuilt with Canonical. A reply is scripted for a method and path before the call, and a list of
 * replies is used up one per call, so the order of calls matters. Refusals are compared as Failure
 * values, while incomplete records raise DecodingError.
 */
#include "VelmoraVault/Asks/ProcessorClient.h"

#include "tests/support/directory/FakeDirectory.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include "EscrowFixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;
using velmora::testing::FakeDirectory;
using Reply = FakeDirectory::Reply;
using Failure = ProcessorClient::Failure;

namespace {

const std::string kLocator = "0123456789abcdef";
const std::string kGrantID = "esc_0123456789abcdef0123456789abcdef";
// The fraction shows how each time is written: signed_at keeps it as .750, while the signed reads
// drop it and use 1781524800.
const Date kNow{1781524800.75}; // 2026-06-15T12:00:00.750Z

// An answer with no HTTP status, as a non-HTTP transport gives.
class StatuslessSession : public HTTPSession {
public:
    HTTPResponse send(const HTTPRequest&, std::stop_token) override { return HTTPResponse{0, {}, bytesOf("{}")}; }
};

// The members build on one another in declaration order: base needs the fake's address, and client
// needs base and spki. The signer captures this, so the client is tied to this very object, which
// must not be copied or moved.
struct World {
    FakeDirectory fake;
    p256::PrivateKey key = *p256::PrivateKey::generate();
    Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
    Url base = *Url::parse(fake.baseText());
    ProcessorClient client{base, kLocator, spki, [this](const Bytes& m) { return *key.sign(m); }};

    // Tries DER first and then raw, so a true result says nothing about the form. Tests that care
    // about the form also check for the 64 bytes of a raw signature. The text must be valid
    // base64url, as the decoded value is dereferenced.
    bool signs(const std::string& signature, const Bytes& message) const
    {
        return verifyP256(spki, *base64URLDecodeStrict(signature), message, SignatureForm::derThenRaw);
    }
};

// Fixes the failure type to the client's own; DecodingError is a different type and is tested with
// EXPECT_THROW.
template <typename F>
std::optional<Failure> failureOf(F&& f)
{
    return escrowtest::failureOf<Failure>(std::forward<F>(f));
}

// Leaves out the sealed hash, the grant time and the signatures, which the client reads as
// optional. The defaults match World's client; the arguments make a record for another grant or
// processor.
json grantRecord(const std::string& id = kGrantID, const std::string& processor = kLocator)
{
    return {{"id", id},
            {"binding_id", "bind_1"},
            {"subject_locator", "00000000000000bb"},
            {"relying_locator", "00000000000000cc"},
            {"processor_locator", processor},
            {"task", "background_check"},
            {"basis", "consent"},
            {"reason", "hiring"},
            {"fields", {"field:legal_name"}},
            {"asked_at", "2026-06-14T09:00:00.000Z"},
            {"state", "granted"},
            {"expires_at", "2026-06-16T12:00:00.000Z"}};
}

} // namespace

TEST(ProcessorClient, RefusalsCarryTheDirectorysWords)
{
    World w;
    // Well over the 120-byte limit, so the cut shows.
    const std::string tail(300, 'x');
    // "é" is two bytes; the 120-byte cut falls inside it.
    const std::string cut = std::string(119, 'y') + "\xC3\xA9" + "zzz";
    // The message comes from error, then from reason, and otherwise from the body itself, trimmed
    // and cut to 120 bytes. An error that is not text falls through to the whole body. In the last
    // case the cut keeps 119 letters and the first byte of the é; that lone byte becomes the
    // three-byte U+FFFD, so the message ends up 122 bytes long but valid UTF-8.
    struct Case {
        const char* name;
        Reply reply;
        Failure failure;
    } cases[] = {
        {"error text", Reply::json(404, {{"error", "no such thing"}, {"reason", "r"}}), Failure::badResponse(404, "no such thing")},
        {"reason text", Reply::json(410, {{"reason", "gone"}}), Failure::badResponse(410, "gone")},
        {"error not text", Reply::json(400, {{"error", 5}}), Failure::badResponse(400, R"({"error":5})")},
        {"plain text", Reply::text(500, "  server fell over \n"), Failure::badResponse(500, "server fell over")},
        {"a long body", Reply::text(503, tail), Failure::badResponse(503, std::string(120, 'x'))},
        {"a character cut", Reply::text(502, cut), Failure::badResponse(502, std::string(119, 'y') + "\xEF\xBF\xBD")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripting the path again replaces the earlier reply, so each case meets its own.
        w.fake.script("GET", "/api/processors", c.reply);
        EXPECT_EQ(failureOf([&] { ProcessorClient::processors(w.base, std::nullopt); }), c.failure);
    }
    // Status 0 is not a success, so the reply is refused even though its body is valid JSON.
    StatuslessSession statusless;
    EXPECT_EQ(failureOf([&] { ProcessorClient::processors(w.base, std::nullopt, statusless); }),
              Failure::badResponse(0, "{}"));
}

TEST(ProcessorClient, RegistrationSortsTasksAndSignsWhatItSends)
{
    World w;
    // Registration succeeds on the status alone; the body is not JSON and is not needed.
    w.fake.script("POST", "/api/processors", Reply::text(200, "not json"));
    w.client.registerProcessor("Checks Ltd", {"b", "B", "a"}, std::nullopt, kNow);
    const json body = w.fake.requestsTo("/api/processors").at(0).json();
    // Sorted by byte value, which puts capitals first: b, B, a becomes B, a, b. The signature
    // checked below covers the tasks in this same order.
    EXPECT_EQ(body["tasks"], json({"B", "a", "b"}));
    EXPECT_FALSE(body.contains("jurisdiction"));
    EXPECT_EQ(body["signed_at"], "2026-06-15T12:00:00.750Z");
    // A missing jurisdiction is left out of the body but signed as an empty string, so whoever
    // verifies must put the empty string back.
    EXPECT_TRUE(w.signs(body["signature"], Canonical::processorRegisterBytes(kLocator, "Checks Ltd", std::string(),
                                                                            "2026-06-15T12:00:00.750Z", {"B", "a", "b"})));
    // The signer returns DER, yet 64 bytes go out: the client converts the signature to raw before
    // sending it.
    EXPECT_EQ(base64URLDecodeStrict(body["signature"].get<std::string>())->size(), 64u);

    w.client.registerProcessor("Checks Ltd", {"a"}, std::string("GB"), kNow);
    EXPECT_EQ(w.fake.requestsTo("/api/processors").at(1).json()["jurisdiction"], "GB");

    // A signer whose output is not DER is caught before anything is sent.
    const ProcessorClient raw(w.base, kLocator, w.spki, [&](const Bytes& m) { return p256::Signature::fromDER(*w.key.sign(m))->raw(); });
    EXPECT_EQ(failureOf([&] { raw.registerProcessor("X", {"a"}, std::nullopt, kNow); }), Failure::notSigned());
    // Still the two earlier requests; the refused registration added none.
    EXPECT_EQ(w.fake.requestsTo("/api/processors").size(), 2u);

    // A successful status with an empty body is a malformed reply and is not read as an empty
    // list.
    w.fake.script("GET", "/api/processors", Reply::text(200, ""));
    EXPECT_EQ(failureOf([&] { ProcessorClient::processors(w.base, std::string("aha_ecard")); }),
              Failure::malformed("no processors in the reply"));
    EXPECT_EQ(w.fake.requestsTo("/api/processors").back().query, "task=aha_ecard");
    w.fake.script("GET", "/api/processors",
                  Reply::json(200, {{"processors", {{{"locator", "l"}, {"name", "n"}, {"tasks", {"a"}}, {"accredited", true}}}}}));
    // The fourth member is not in the reply and reads as nullopt.
    const std::vector<ProcessorClient::Registered> expected = {{"l", "n", {"a"}, std::nullopt, true}};
    EXPECT_EQ(ProcessorClient::processors(w.base, std::nullopt), expected);
    // accredited has no default: without it the whole list fails to decode, unlike the optional
    // member above.
    w.fake.script("GET", "/api/processors", Reply::json(200, {{"processors", {{{"locator", "l"}, {"name", "n"}, {"tasks", {"a"}}}}}}));
    EXPECT_THROW(ProcessorClient::processors(w.base, std::nullopt), Canonical::DecodingError);
}

TEST(ProcessorClient, SetUpReadsAndPublications)
{
    World w;
    const std::string roster = "/api/marks/" + kLocator + "/roster";
    // Used up by the three calls below in this order. A version given as text and one that is
    // absent both read as 0; neither is an error.
    w.fake.script("GET", roster, {Reply::json(200, {{"version", "3"}}), Reply::json(200, json::object()),
                                  Reply::json(200, {{"version", 7}})});
    EXPECT_EQ(ProcessorClient::rosterVersion(w.base, kLocator), 0);
    EXPECT_EQ(ProcessorClient::rosterVersion(w.base, kLocator), 0);
    EXPECT_EQ(ProcessorClient::rosterVersion(w.base, kLocator), 7);

    // Just the bytes are compared, so this need not be a real key.
    const Bytes wrapping(65, 0x04);
    // The first reply holds the right bytes in standard base64, and an entry whose key is a
    // number; neither matches and neither raises an error. 65 bytes of 0x04 encode to the same
    // letters in both alphabets, so the padding alone makes the standard text differ. The second
    // reply has the unpadded form and matches.
    w.fake.script("GET", "/api/marks/" + kLocator + "/device-keys",
                  {Reply::json(200, {{"keys", {{{"wrapping_key", base64String(wrapping)}}, {{"wrapping_key", 1}}}}}),
                   Reply::json(200, {{"keys", {{{"wrapping_key", base64URLString(wrapping)}}}}})});
    EXPECT_FALSE(ProcessorClient::hasWrappingKey(w.base, kLocator, wrapping));
    EXPECT_TRUE(ProcessorClient::hasWrappingKey(w.base, kLocator, wrapping));

    // The second reply has a mark that is a number instead of an object, which must end in a
    // Failure and not in a JSON type error.
    w.fake.script("POST", "/api/marks", {Reply::json(200, {{"mark", {{"locator", kLocator}}}}), Reply::json(200, {{"mark", 1}})});
    EXPECT_EQ(ProcessorClient::registerMark(w.base, w.spki, "Checks", VelmoraHTTP::session()), kLocator);
    EXPECT_EQ(failureOf([&] { ProcessorClient::registerMark(w.base, w.spki, "Checks"); }),
              Failure::malformed("no locator in the registration reply"));

    EXPECT_EQ(failureOf([&] { w.client.verifiedRoster("0123456789ABCDEF"); }),
              Failure::malformed(R"(not a locator: "0123456789ABCDEF")"));
    // Quotes and backslashes in the refused text are escaped, so the message shows clearly where
    // that text begins and ends.
    EXPECT_EQ(failureOf([&] { w.client.verifiedRoster("a\"b\\"); })->text(), R"(not a locator: "a\"b\\")");

    // The signature is made over a plain word and not over the roster. The client passes it on, so
    // the scripted replies alone decide the results below.
    SignedRoster version;
    version.roster.version = 2;
    version.roster.locator = kLocator;
    version.roster.rootPublicKey = w.spki;
    version.signature = *w.key.sign(bytesOf("version"));
    version.signedBy = w.spki;
    // One reply for each of the five calls. 202 is a failure although it is a 2xx status, because
    // the version is held and not yet published. 409 gets the client's own words in place of the
    // directory's. For 422 the code is preferred, and the error text serves when there is no code.
    w.fake.script("POST", roster, {Reply::json(202, {{"held", {{"id", "h1"}, {"reason", "waiting for the wait"}}}}),
                                   Reply::json(409, {{"error", "taken"}}),
                                   Reply::json(422, {{"error", "bad version"}, {"code", "bad-signature"}}),
                                   Reply::json(422, {{"error", "bad version"}}), Reply::json(200, {{"version", 2}})});
    EXPECT_EQ(failureOf([&] { w.client.publishRoster(version, {}); }), Failure::badResponse(202, "held: waiting for the wait"));
    EXPECT_EQ(failureOf([&] { w.client.publishRoster(version, {}); }),
              Failure::badResponse(409, "that roster version already exists"));
    EXPECT_EQ(failureOf([&] { w.client.publishRoster(version, {}); }), Failure::badResponse(422, "bad-signature"));
    EXPECT_EQ(failureOf([&] { w.client.publishRoster(version, {}); }), Failure::badResponse(422, "bad version"));
    EXPECT_NO_THROW(w.client.publishRoster(version, {}));
}

TEST(ProcessorClient, TheDeviceStatementPassesTheSignerOutputAsItComes)
{
    World w;
    // Raw r||s is not DER: the statement still goes out with those bytes.
    const ProcessorClient raw(w.base, kLocator, w.spki, [&](const Bytes& m) { return p256::Signature::fromDER(*w.key.sign(m))->raw(); });
    // The statement takes two requests: the challenge is fetched first and its text then goes into
    // the statement, so both paths need a script.
    w.fake.script("POST", "/api/attest/challenge", Reply::json(200, {{"challenge", "ch-1"}}));
    w.fake.script("POST", "/api/marks/" + kLocator + "/device-statements",
                  {Reply::json(200, {{"custody", {{"class", "software"}}}}), Reply::text(200, "")});
    const auto custody = raw.publishDeviceStatement(std::nullopt, "1.0", kNow);
    ASSERT_TRUE(custody);
    EXPECT_EQ(custody->cls, "software");
    const json challenge = w.fake.requestsTo("/api/attest/challenge").at(0).json();
    // The audience is the scheme, host and port of the base address, with no path after them.
    EXPECT_EQ(challenge["request"]["audience"], "http://127.0.0.1:" + std::to_string(w.fake.port()));
    const json body = w.fake.requestsTo("/api/marks/" + kLocator + "/device-statements").at(0).json();
    const json& statement = body["statement"];
    EXPECT_EQ(statement["platform"], "processor");
    EXPECT_EQ(statement["presence"], "none");
    EXPECT_EQ(statement["attestation_status"], "unsupported");
    // No wrapping key was passed, and it goes out as an empty string, whereas the attestation goes
    // out as null.
    EXPECT_EQ(statement["wrapping_key"], "");
    EXPECT_EQ(statement["challenge"], "ch-1");
    EXPECT_TRUE(body["attestation"].is_null());
    // The signer's raw bytes were sent untouched. The same kind of signer makes registerProcessor
    // fail with notSigned, so the two calls treat signer output differently.
    EXPECT_EQ(base64URLDecodeStrict(body["statement_signature"].get<std::string>())->size(), 64u);
    // The statement was accepted but the reply is empty: that gives no custody and is not a
    // failure.
    EXPECT_FALSE(raw.publishDeviceStatement(Bytes(65, 4), "1.0", kNow));
}

TEST(ProcessorClient, GrantIdentifiersAreCheckedBeforeAnythingIsSent)
{
    const std::string hex32 = "0123456789abcdef0123456789abcdef";
    // A valid id is esc_ and exactly 32 lower-case hex digits. In the last case 30 digits are
    // followed by an é of two bytes, so the length of 36 bytes is right and the characters alone
    // make it invalid.
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"esc_" + hex32, true},
        {"esc_" + hex32.substr(0, 31) + "A", false},
        {"esc_" + hex32.substr(0, 31), false},
        {"esc_" + hex32 + "0", false},
        {"ESC_" + hex32, false},
        {"esc_" + hex32.substr(0, 30) + "\xC3\xA9", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcessorClient::isGrantID(c.text), c.valid) << c.text;

    World w;
    EXPECT_EQ(failureOf([&] { w.client.grant("esc_ABC"); }), Failure::malformed(R"(not a grant id: "esc_ABC")"));
    // The newline appears in the message as a backslash and an n, so the message stays on one
    // line.
    EXPECT_EQ(failureOf([&] { w.client.open("x\n", kNow); })->text(), R"(not a grant id: "x\n")");
    // No reply was scripted, and none was needed: the id is checked before any request is made.
    EXPECT_TRUE(w.fake.requests().empty());
}

TEST(ProcessorClient, AGrantReadsWithOrWithoutItsOutcome)
{
    World w;
    const std::string path = "/api/escrow/grants/" + kGrantID;
    json withHash = grantRecord();
    withHash["sealed_hash"] = "h";
    json noState = grantRecord();
    noState.erase("state");
    const json finding = {{"field", "f"}, {"verdict", "issuer_verified"}, {"checked_via", "manual"}, {"checked_at", "c"}};
    json outcome = {{"outcome", "cleared"}, {"signed_at", "t"}, {"seq", 3}};
    outcome["findings"] = json::array({finding});
    // Names an outcome but has no signed_at, seq or findings.
    json lacking = json::object();
    lacking["outcome"] = "cleared";
    // One reply for each call below, in the same order; moving a call changes which reply it
    // reads.
    std::vector<Reply> replies;
    replies.push_back(Reply::json(200, {{"grant", grantRecord()}, {"outcome", nullptr}}));
    replies.push_back(Reply::json(200, {{"grant", withHash}, {"outcome", lacking}}));
    replies.push_back(Reply::json(200, {{"grant", grantRecord()}, {"outcome", outcome}}));
    replies.push_back(Reply::json(200, {{"grant", noState}}));
    replies.push_back(Reply::json(200, {{"other", 1}}));
    w.fake.script("GET", path, replies);
    const auto first = w.client.grant(kGrantID);
    EXPECT_FALSE(first.outcome);
    EXPECT_FALSE(first.grant.sealed_hash);
    EXPECT_TRUE(first.grant.isGranted());
    const auto second = w.client.grant(kGrantID);
    // An outcome too incomplete to read counts as no outcome, and the grant is still returned.
    EXPECT_FALSE(second.outcome);
    EXPECT_EQ(second.grant.sealed_hash, "h");
    const auto third = w.client.grant(kGrantID);
    ASSERT_TRUE(third.outcome);
    EXPECT_EQ(third.outcome->seq, 3);
    EXPECT_EQ(third.outcome->findings->at(0).verdict, Canonical::FindingVerdict::issuerVerified);
    // The grant itself gets no such leniency: without its state it fails to decode. A reply that
    // has no grant at all is reported by the next call as malformed.
    EXPECT_THROW(w.client.grant(kGrantID), Canonical::DecodingError);
    EXPECT_EQ(failureOf([&] { w.client.grant(kGrantID); }), Failure::malformed("no grant in the reply"));
}

TEST(ProcessorClient, ListingAndOpeningAreSignedReads)
{
    World w;
    const std::string list = "/api/marks/" + kLocator + "/escrow";
    w.fake.script("GET", list, {Reply::json(200, {{"grants", {grantRecord()}}}), Reply::json(200, json::object())});
    EXPECT_EQ(w.client.grants(kNow).at(0).id, kGrantID);
    const auto request = w.fake.requestsTo(list).at(0);
    // The 32 characters end at the name sig, since the signature after it changes from run to run.
    EXPECT_EQ(request.query.substr(0, 32), "role=processor&at=1781524800&sig");
    // The signed time must be the same whole second as in the query. Rounding 1781524800.75 up
    // would give 1781524801 and the check would fail.
    EXPECT_TRUE(w.signs(*request.param("sig"), Canonical::inboxReadBytes(kLocator, 1781524800)));
    EXPECT_EQ(failureOf([&] { w.client.grants(kNow); }), Failure::malformed("no grants in the reply"));

    const std::string open = "/api/escrow/grants/" + kGrantID + "/open";
    // One good answer, then three to refuse: sealed is not text, the record is for another grant,
    // and the record names another processor.
    w.fake.script("GET", open,
                  {Reply::json(200, {{"sealed", "S"}, {"sealed_hash", "H"}, {"grant", grantRecord()}}),
                   Reply::json(200, {{"sealed", 1}, {"sealed_hash", "H"}, {"grant", grantRecord()}}),
                   Reply::json(200, {{"sealed", "S"}, {"sealed_hash", "H"},
                                     {"grant", grantRecord("esc_ffffffffffffffffffffffffffffffff")}}),
                   Reply::json(200, {{"sealed", "S"}, {"sealed_hash", "H"}, {"grant", grantRecord(kGrantID, "00000000000000ee")}})});
    const auto opened = w.client.open(kGrantID, kNow);
    EXPECT_EQ(opened.sealed, "S");
    EXPECT_EQ(opened.sealedHash, "H");
    const auto openRequest = w.fake.requestsTo(open).at(0);
    EXPECT_EQ(openRequest.query.substr(0, 18), "at=1781524800&sig=");
    EXPECT_TRUE(w.signs(*openRequest.param("sig"), Canonical::escrowOpenBytes(kGrantID, kLocator, 1781524800)));
    EXPECT_EQ(failureOf([&] { w.client.open(kGrantID, kNow); }), Failure::malformed("open returned no material"));
    // The client compares the returned record with the id it asked for and with its own locator,
    // so an answer about a different grant is not taken for this one. The message gives both
    // returned values, which shows which of them was wrong.
    EXPECT_EQ(failureOf([&] { w.client.open(kGrantID, kNow); }),
              Failure::malformed("the directory answered the open of " + kGrantID
                                 + R"( with a record for "esc_ffffffffffffffffffffffffffffffff", processor )" + kLocator));
    EXPECT_EQ(failureOf([&] { w.client.open(kGrantID, kNow); }),
              Failure::malformed("the directory answered the open of " + kGrantID + " with a record for \"" + kGrantID
                                 + "\", processor 00000000000000ee"));
}

TEST(ProcessorClient, OutcomesAndPurgesAreSignedInTheirSentOrder)
{
    World w;
    using Canonical::CheckedVia;
    using Canonical::Finding;
    using Canonical::FindingVerdict;
    const std::string outcomePath = "/api/escrow/grants/" + kGrantID + "/outcome";
    // A 204 with no body is a success, so nothing in the reply is needed.
    w.fake.script("POST", outcomePath, Reply::text(204, ""));
    // Given in the order b, a, a. They are sent sorted by field, the t2 entry before the t3 entry,
    // which makes the order 1, 2, 0 in terms of this list. The signature is checked over that same
    // order.
    const std::vector<Finding> findings = {{"b", FindingVerdict::issuerVerified, CheckedVia::manual, "t1"},
                                           {"a", FindingVerdict::contradicted, CheckedVia::manual, "t2"},
                                           {"a", FindingVerdict::notChecked, CheckedVia::icao9303PA, "t3"}};
    w.client.postOutcome(kGrantID, "bound", Canonical::Outcome::completed, std::nullopt, findings, kNow);
    const json body = w.fake.requestsTo(outcomePath).at(0).json();
    EXPECT_EQ(body["outcome"], "completed");
    // A missing valid_until is sent as null, unlike the jurisdiction in registration, which is
    // left out.
    EXPECT_TRUE(body.contains("valid_until") && body["valid_until"].is_null());
    // The second argument enters the signed bytes but not the body, so whoever verifies the
    // signature must already know it.
    EXPECT_FALSE(body.contains("bound"));
    EXPECT_EQ(body["findings"][0]["verdict"], "contradicted");
    EXPECT_EQ(body["findings"][1]["checked_via"], "icao9303_pa");
    EXPECT_EQ(body["findings"][2]["field"], "b");
    EXPECT_EQ(body["processor_locator"], kLocator);
    EXPECT_TRUE(w.signs(body["signature"], Canonical::escrowOutcomeBytes(kGrantID, kLocator, "bound",
                                                                        Canonical::Outcome::completed, std::nullopt,
                                                                        "2026-06-15T12:00:00.750Z",
                                                                        {findings[1], findings[2], findings[0]})));
    // An empty list of findings is accepted, and the date is passed on exactly as given.
    w.client.postOutcome(kGrantID, "bound", Canonical::Outcome::notCleared, std::string("2027-01-01T00:00:00.000Z"), {}, kNow);
    const json second = w.fake.requestsTo(outcomePath).at(1).json();
    EXPECT_EQ(second["outcome"], "not_cleared");
    EXPECT_EQ(second["valid_until"], "2027-01-01T00:00:00.000Z");

    const std::string purgePath = "/api/escrow/tasks/" + kGrantID + "/purged";
    w.fake.script("POST", purgePath, Reply::json(200, json::object()));
    // The purge time and the signing time are separate. 1781524900 is 100 seconds after noon,
    // hence 12:01:40, while signed_at keeps 12:00:00.750; the signature covers both.
    w.client.markPurged(kGrantID, "hash", 0, Date{1781524900}, kNow);
    const json purge = w.fake.requestsTo(purgePath).at(0).json();
    // A count of zero is still sent, and as an integer. The type is checked separately because the
    // comparison below would also accept 0.0.
    EXPECT_TRUE(purge["opened_count"].is_number_integer());
    EXPECT_EQ(purge["opened_count"], 0);
    EXPECT_EQ(purge["purged_at"], "2026-06-15T12:01:40.000Z");
    EXPECT_TRUE(w.signs(purge["signature"], Canonical::escrowPurgeBytes(kGrantID, kLocator, "hash", 0,
                                                                       "2026-06-15T12:01:40.000Z",
                                                                       "2026-06-15T12:00:00.750Z")));
    w.fake.script("POST", purgePath, Reply::json(409, {{"error", "already purged"}}));
    // A refused purge is reported with the directory's own words, whereas publishRoster replaces
    // the words of a 409.
    EXPECT_EQ(failureOf([&] { w.client.markPurged(kGrantID, "hash", 0, kNow, kNow); }),
              Failure::badResponse(409, "already purged"));
}

} } // namespace

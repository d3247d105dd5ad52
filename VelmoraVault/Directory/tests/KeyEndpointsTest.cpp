/*
 * Checks the directory client's ask-block, report, device-key and items-grant calls, and the
 * policy preview worked out from a device list. The endpoint tests mostly go one way: sign
 * canonical bytes with a generated key, call the client against a fake directory, then take the
 * last recorded request and compare its path and JSON body. Several tests also verify the
 * signature again, two of them over bytes rebuilt from the body that was sent, so a field altered
 * on the way would show. The clock is fixed, and each test that calls the client builds its own
 * harness, so stored rows and request logs don't carry over.
 */
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Directory/ReportReason.h"
#include "VelmoraVault/Directory/RotationEndpoints.h"

#include "TestDoubles.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/ChainBuilder.h"
#include "tests/support/directory/FakeKeysAndRotations.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using velmora::testing::FakeDirectory;
using velmora::testing::RecordingSleeper;
using Reply = FakeDirectory::Reply;
using nlohmann::json;

namespace {

constexpr double kNow = 1797051600; // 2026-12-12T05:00:00Z

// Member order matters, because members are initialised in the order they are declared: the
// sleeper and pacer take the clock, and the client takes the fake's address along with the pacer,
// clock and sleeper. Destruction runs backwards, so the client is gone before the fake it talks
// to.
struct Harness {
    FakeDirectory fake;
    FixedClock clock{Date{kNow}};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 5, clock);
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(), pacer, clock, sleeper};
    // The handlers go in before a test can make its first call, since the client's own
    // construction comes earlier in the member list.
    Harness() { velmora::testing::installKeysAndRotations(fake); }

    // The value is copied out inside the callback, so a test holds no reference into the fake's
    // state. A locator with nothing stored has to read as empty, which the report test relies on
    // for kTheirs.
    json stored(const char* store, const std::string& locator)
    {
        json out;
        fake.withState([&](FakeDirectory::State& s) { out = s.data[store][locator]; });
        return out;
    }
};

// Taking ints lets a test write 0xfb without a cast for each byte; a value above 255 would be cut
// to its low eight bits.
Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The two locators differ, so a call that swapped the sender and the other party would fail both
// the path and the body comparison.
const std::string kMine = "0123456789abcdef";
const std::string kTheirs = "fedcba9876543210";

} // namespace

TEST(ReportReasonTest, WireTexts)
{
    const std::pair<ReportReason, const char*> cases[] = {
        {ReportReason::impersonation, "impersonation"}, {ReportReason::scamAsk, "scam_ask"},
        {ReportReason::spam, "spam"},                   {ReportReason::forgedDocument, "forged_document"},
        {ReportReason::coercion, "coercion"},           {ReportReason::agentOutOfScope, "agent_out_of_scope"},
        {ReportReason::other, "other"},                 {ReportReason::withdrawn, "withdrawn"},
    };
    // The sizes must agree before the loop, which indexes allReportReasons() by position.
    // Comparing by position also pins the order of that list, not just its contents.
    ASSERT_EQ(allReportReasons().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].second);
        EXPECT_EQ(allReportReasons()[i], cases[i].first);
        EXPECT_EQ(rawValue(cases[i].first), cases[i].second);
        EXPECT_EQ(reportReasonFromRawValue(cases[i].second), cases[i].first);
    }
    // Reading is exact: a capital letter is refused, and so is the enumerator's own spelling,
    // since the wire text for scamAsk is "scam_ask".
    EXPECT_FALSE(reportReasonFromRawValue("Spam"));
    EXPECT_FALSE(reportReasonFromRawValue("scamAsk"));
}

TEST(ReportReasonTest, AskReasonsAreOfferedInTheirOwnOrder)
{
    // Five of the eight reasons are offered, with scamAsk ahead of impersonation, the reverse of
    // their order in allReportReasons(). Leaving out forgedDocument, agentOutOfScope and withdrawn
    // is part of what is checked.
    const std::vector<ReportReason> expected = {ReportReason::scamAsk, ReportReason::impersonation, ReportReason::spam,
                                                ReportReason::coercion, ReportReason::other};
    const auto ask = askReportReasons();
    EXPECT_EQ(std::vector<ReportReason>(ask.begin(), ask.end()), expected);
}

TEST(AskBlockEndpointsTest, BlockAndUnblockCarryTheSignedFields)
{
    Harness h;
    const TestKey mark = TestKey::generate();
    const std::string at = "2026-12-12T05:00:00.000Z";
    // Both directions run against one harness, so the second call adds to what the first one
    // stored.
    for (const bool blocked : {true, false}) {
        SCOPED_TRACE(blocked);
        // The test builds the signed bytes from the same values it hands to the client. The client
        // is given a finished signature, so the body it posts must carry exactly these fields for
        // the signature to hold.
        const Bytes signed_ = Canonical::askBlockBytes(h.client.audience(), kMine, kTheirs, blocked, at);
        const Bytes signature = mark.signDER(signed_);
        h.client.block(kMine, kTheirs, blocked, at, signature);

        const auto request = h.fake.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/marks/" + kMine + "/ask-blocks");
        const json expected = {
            {"block",
             {{"audience", h.client.audience()},
              {"locator", kMine},
              {"asker_locator", kTheirs},
              {"blocked", blocked},
              {"at", at}}},
            {"signature", base64URLString(signature)},
        };
        EXPECT_EQ(request.json(), expected);
        // The digit in the fourth place after the tag is what was signed.
        const json list = json::parse(std::string(signed_.begin(), signed_.end()));
        // Counting from zero, the list holds the tag, the audience, kMine, kTheirs and then the
        // digit at index 4. The signed form uses the text "1" or "0", while the posted body has a
        // JSON boolean.
        EXPECT_EQ(list.at(4), blocked ? "1" : "0");
        EXPECT_TRUE(verifyP256(mark.publicKeyDER(), signature, signed_, SignatureForm::derThenRaw));
    }
    // Blocking and unblocking are two stored records under the caller's locator; the second does
    // not replace the first.
    EXPECT_EQ(h.stored("askBlocks", kMine).size(), 2u);
}

TEST(AskBlockEndpointsTest, ReportGoesUnderTheReporterWithItsReasonText)
{
    Harness h;
    const std::string at = "2026-12-12T05:00:00.123Z";
    // These bytes show which base64 alphabet is used: fb ff 01 splits into the six-bit values 62,
    // 63, 60 and 1, which is "-_8B" in the URL alphabet and "+/8B" in the standard one.
    const Bytes signature = bytes({0xfb, 0xff, 0x01});
    h.client.report(kMine, kTheirs, ReportReason::agentOutOfScope, "req-1", "DOC-7", at, signature);

    const auto request = h.fake.requests().back();
    EXPECT_EQ(request.path, "/api/marks/" + kMine + "/reports");
    const json expected = {
        {"report",
         {{"audience", h.client.audience()},
          {"reporter_locator", kMine},
          {"reported_locator", kTheirs},
          {"reason", "agent_out_of_scope"},
          {"request_id", "req-1"},
          {"document_code", "DOC-7"},
          {"at", at}}},
        {"signature", "-_8B"},
    };
    EXPECT_EQ(request.json(), expected);
    EXPECT_EQ(h.stored("reports", kMine).size(), 1u);
    EXPECT_TRUE(h.stored("reports", kTheirs).empty());

    // A reporter's real signature over the seven texts verifies against the
    // body as it was sent.
    const TestKey reporter = TestKey::generate();
    // The document code is empty here. It still has to travel as an empty string, because
    // get<std::string>() below would throw on a null and the rebuilt bytes would not match.
    const Bytes signed_ = Canonical::reportBytes(h.client.audience(), kMine, kTheirs, "withdrawn", "req-2", "",
                                                 at);
    const Bytes real = reporter.signDER(signed_);
    h.client.report(kMine, kTheirs, ReportReason::withdrawn, "req-2", "", at, real);
    const json sent = h.fake.requests().back().json();
    const json& r = sent.at("report");
    // The bytes are rebuilt purely from the posted body, as a receiver would do it, so a renamed,
    // reordered or reformatted field breaks the comparison.
    const Bytes rebuilt = Canonical::reportBytes(r["audience"].get<std::string>(), r["reporter_locator"].get<std::string>(),
                                                 r["reported_locator"].get<std::string>(),
                                                 r["reason"].get<std::string>(), r["request_id"].get<std::string>(),
                                                 r["document_code"].get<std::string>(), r["at"].get<std::string>());
    EXPECT_EQ(rebuilt, signed_);
    EXPECT_EQ(base64URLDecodeStrict(sent.at("signature").get<std::string>()), real);
    EXPECT_TRUE(verifyP256(reporter.publicKeyDER(), real, rebuilt, SignatureForm::derThenRaw));
}

TEST(AskBlockEndpointsTest, AnswersThatAreNotJSONAndRefusals)
{
    Harness h;
    // A 2xx answer with an empty or non-JSON body is success.
    h.fake.script("POST", "/api/marks/" + kMine + "/reports", Reply::text(200, "thanks"));
    // The time "t" and the empty signature go out as they are: the client does not check them
    // before posting, and the scripted reply decides the outcome.
    EXPECT_NO_THROW(h.client.report(kMine, kTheirs, ReportReason::spam, "", "", "t", {}));
    h.fake.script("POST", "/api/marks/" + kMine + "/ask-blocks",
                  Reply::json(409, {{"error", "already blocked"}, {"code", "conflict"}}));
    try {
        h.client.block(kMine, kTheirs, true, "t", {});
        // Reached when the call returns normally. The handler below takes only a Refusal, so an
        // exception of an unrelated type leaves the test and fails it.
        FAIL() << "no refusal";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.status, 409);
        EXPECT_EQ(refusal.code, "conflict");
    }
}

TEST(ItemsGrantTest, RowsReadLenientlyAndKeepGrantsOnlyWhenTheyRead)
{
    const TestKey device = TestKey::generate();
    const Bytes wrapping = bytes({0xfb, 0xef, 0xbe, 0x01});
    const std::string id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    const std::string standardPadded = base64String(device.publicKeyDER());
    // Makes sure the row really uses another spelling than the canonical one. A P-256 key in this
    // encoding has 91 bytes, one more than a multiple of three, so the standard form ends in two
    // padding signs.
    ASSERT_NE(standardPadded, device.publicKeyText());
    // The baseline row that the cases below edit one field at a time. It mixes spellings on
    // purpose: an upper-case id, a padded standard-alphabet signing key and an unpadded
    // URL-alphabet wrapping key.
    const json good = {
        {"entry_id", id},
        {"signing_key", standardPadded},
        {"wrapping_key", base64URLString(wrapping)},
        {"published_at", "2025-01-02T03:04:05.678Z"},
        {"signature", base64String(bytes({1, 2, 3}))},
        {"kind", "device"},
        {"items_grant", {{"by_entry", "other"}, {"at", "2025-01-03T00:00:00.000Z"}, {"signature", "AQID"}}},
    };
    const auto row = DeviceKeyRow::fromJSONObject(good, kMine);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->key.key.signingKey, device.publicKeyDER());
    EXPECT_EQ(row->key.key.wrappingKey, wrapping);
    EXPECT_EQ(row->key.key.publishedAt, Date::fromMillis(1735787045678));
    EXPECT_EQ(row->kind, "device");
    ASSERT_TRUE(row->itemsGrant);
    // Completed from the row: no audience given, the mark's locator, the
    // row's id in lower case and key as unpadded base64url.
    EXPECT_EQ(row->itemsGrant->fields,
              (ItemsGrantFields{"", kMine, "6ba7b810-9dad-11d1-80b4-00c04fd430c8", device.publicKeyText(),
                                "2025-01-03T00:00:00.000Z"}));
    EXPECT_EQ(row->itemsGrant->byEntry, "other");
    EXPECT_EQ(row->itemsGrant->signature, bytes({1, 2, 3}));

    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        bool reads;
        bool keepsGrant;
    };
    // Faults fall into two groups. A bad id, key, time or signature loses the whole row, while a
    // bad grant loses just the grant and the row still reads. The grant's signature is held to a
    // stricter spelling than the row's key: "AQI=" is refused for its padding. When a row does not
    // read, keepsGrant is not looked at.
    const Case cases[] = {
        {"published with an offset", [](json& r) { r["published_at"] = "2025-01-02T03:04:05.678+02:00"; }, true,
         true},
        {"published without the T", [](json& r) { r["published_at"] = "2025-01-02 03:04:05"; }, false, false},
        {"entry id not a UUID", [](json& r) { r["entry_id"] = "phone"; }, false, false},
        {"signing key outside the alphabet", [](json& r) { r["signing_key"] = "ab*d"; }, false, false},
        {"signature missing", [](json& r) { r.erase("signature"); }, false, false},
        {"kind of another type", [](json& r) { r["kind"] = 3; }, true, true},
        {"grant signature padded", [](json& r) { r["items_grant"]["signature"] = "AQI="; }, true, false},
        {"grant without at", [](json& r) { r["items_grant"].erase("at"); }, true, false},
        {"grant not an object", [](json& r) { r["items_grant"] = "x"; }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so one fault can't leak into the next case.
        json edited = good;
        c.edit(edited);
        const auto read = DeviceKeyRow::fromJSONObject(edited, kMine);
        ASSERT_EQ(read.has_value(), c.reads);
        if (read) {
            EXPECT_EQ(read->itemsGrant.has_value(), c.keepsGrant);
        }
    }
    const auto offset = DeviceKeyRow::fromJSONObject(
        [&] { json r = good; r["published_at"] = "2025-01-02T03:04:05.678+02:00"; return r; }(), kMine);
    // 03:04:05.678 at +02:00 is 01:04:05.678 in UTC, two hours or 7,200,000 ms before the baseline
    // time.
    EXPECT_EQ(offset->key.key.publishedAt, Date::fromMillis(1735787045678 - 7200000));
}

TEST(ItemsGrantTest, GrantSigningBytesAndKeyedForm)
{
    // The id is given in upper case. The signing bytes below carry it in lower case, while the
    // keyed form keeps it as given, so reading that form back yields an equal grant.
    const ItemsGrantFields fields{"https://dir.example", kMine, "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "AAAA",
                                  "2026-12-12T05:00:00.000Z"};
    const Bytes signed_ = fields.canonicalBytes();
    EXPECT_EQ(std::string(signed_.begin(), signed_.end()),
              "[\"velmora/items-grant/v1\",\"https://dir.example\",\"0123456789abcdef\","
              "\"6ba7b810-9dad-11d1-80b4-00c04fd430c8\",\"AAAA\",\"2026-12-12T05:00:00.000Z\"]");
    const ItemsGrant grant{fields, "by", bytes({0xff, 0x00})};
    const json keyed = grant.toJSON();
    EXPECT_EQ(keyed.at("fields").at("entryID"), fields.entryID);
    // The keyed form uses the standard alphabet with padding: ff 00 becomes "/wA=". Request bodies
    // use the unpadded URL alphabet instead.
    EXPECT_EQ(keyed.at("signature"), "/wA=");
    EXPECT_EQ(ItemsGrant::fromJSON(keyed), grant);
    json missing = keyed;
    missing["fields"].erase("at");
    EXPECT_FALSE(ItemsGrant::fromJSON(missing));
}

TEST(ItemsGrantTest, EndpointsPostTheGrantAndReadTheRows)
{
    Harness h;
    EXPECT_TRUE(h.client.deviceKeyRows(kMine).empty()); // no "keys" yet: an empty list

    const TestKey device = TestKey::generate();
    // This key and the row published below must describe the same values for the signature to
    // verify: 1700000000 is 2023-11-14T22:13:20Z, and the single byte 7 is "Bw".
    DeviceKey key{*Uuid::parse("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), device.publicKeyDER(), bytes({7}),
                  Date{1700000000}};
    const Bytes keySignature = device.signDER(key.canonicalBytes());
    velmora::testing::publishKeyRow(h.fake, kMine,
                           {{"entry_id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
                            {"signing_key", device.publicKeyText()},
                            {"wrapping_key", "Bw"},
                            {"published_at", "2023-11-14T22:13:20Z"},
                            {"signature", base64URLString(keySignature)}});
    // A row that can't be read is skipped without failing the call, so one key comes back from two
    // published rows.
    velmora::testing::publishKeyRow(h.fake, kMine, {{"entry_id", "not-a-uuid"}});
    const auto keys = h.client.deviceKeys(kMine);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], (SignedDeviceKey{key, keySignature}));
    EXPECT_TRUE(keys[0].verify());

    const ItemsGrantFields fields{h.client.audience(), kMine, "6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
                                  device.publicKeyText(), "2026-12-12T05:00:00.000Z"};
    const TestKey granter = TestKey::generate();
    const Bytes signature = granter.signDER(fields.canonicalBytes());
    h.client.itemsGrant(fields, signature);
    const auto request = h.fake.requests().back();
    EXPECT_EQ(request.path, "/api/marks/" + kMine + "/items-grants");
    const json expected = {
        {"grant",
         {{"audience", h.client.audience()},
          {"locator", kMine},
          {"entry_id", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
          {"entry_public_key", device.publicKeyText()},
          {"at", "2026-12-12T05:00:00.000Z"}}},
        {"signature", base64URLString(signature)},
    };
    EXPECT_EQ(request.json(), expected);
    // What was sent, signed again from the body, verifies: both lower-case.
    const json body = request.json();
    const json& sent = body.at("grant");
    const ItemsGrantFields echoed{sent["audience"], sent["locator"], sent["entry_id"], sent["entry_public_key"],
                                  sent["at"]};
    EXPECT_TRUE(verifyP256(granter.publicKeyDER(), signature, echoed.canonicalBytes(), SignatureForm::derThenRaw));

    // The two bad answers fail differently: valid JSON of the wrong shape is the client's own
    // Failure, while a body that is not JSON surfaces as the parser's error.
    h.fake.script("GET", "/api/marks/" + kMine + "/device-keys", Reply::json(200, json::array()));
    EXPECT_THROW(h.client.deviceKeyRows(kMine), DirectoryClient::Failure);
    h.fake.script("GET", "/api/marks/" + kMine + "/device-keys", Reply::text(200, "<html>"));
    EXPECT_THROW(h.client.deviceKeyRows(kMine), JSONValue::ParseError);
}

TEST(DeviceListPolicyTest, PreviewReadsTheDirectorysDeviceList)
{
    // The device list as the directory answers it, read by its own reader.
    const json answer = {
        {{"entry_id", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8"},
         {"kind", "device"},
         {"label", "Mac"},
         {"added_in_version", 1},
         {"path", "genesis"},
         {"platform", "mac"},
         {"presence", "user_presence"},
         {"accepted_at", "2026-01-01T00:00:00Z"}},
        {{"entry_id", "0f8fad5b-d9cb-469f-a165-70867728950e"},
         {"kind", "device"},
         {"label", "iPhone"},
         {"added_in_version", 2},
         {"path", "scanned"},
         {"accepted_at", "2026-12-11T00:00:00Z"},
         {"settled_at", "2026-12-14T00:00:00Z"}},
    };
    DeviceList list;
    for (const auto& item : answer) list.devices.push_back(*DeviceListEntry::fromJSONObject(item));
    const auto entry = PolicyEntry::fromDeviceListEntry(list.devices[0]);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->presence, PresencePolicy::userPresence);
    // This entry has no settled_at, so its accepted_at, 2026-01-01T00:00:00Z, counts as the
    // settled time.
    EXPECT_EQ(entry->settledAt, Date{1767225600});

    const Date now{kNow};
    const RosterEntry newcomer(Uuid::random(), RosterEntry::Kind::device, Bytes(91, 2), "New", Date{});
    const RosterEntry phone(*Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), RosterEntry::Kind::device,
                            Bytes(91, 3), "iPhone", Date{});
    struct Case {
        const char* name;
        std::string signer;
        std::vector<RosterEntry> added, removed;
        PolicyPreview expected;
    };
    // At kNow the Mac is long settled, so its wait is a flat 86400 seconds from now. The phone
    // settles on 2026-12-14T00:00:00Z, 1797206400, which is 43 hours ahead, and its wait ends at
    // that moment instead. Removing only itself needs no wait even while it is settling. Signer
    // ids are spelled in the opposite case to the list, so matching has to ignore case.
    const Case cases[] = {
        {"a password device adds", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", {newcomer}, {},
         PolicyPreview::waits(now.adding(86400), "password_device")},
        {"a settling device adds", "0F8FAD5B-D9CB-469F-A165-70867728950E", {newcomer}, {},
         PolicyPreview::waits(Date{1797206400}, "new_device")},
        {"the settling phone leaves alone", "0f8fad5b-d9cb-469f-a165-70867728950e", {}, {phone},
         PolicyPreview::now()},
        {"not on the list", Uuid::random().lowerText(), {newcomer}, {}, PolicyPreview::notAllowed("not-on-list")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RosterEditor::preview(c.signer, c.added, c.removed, list, now), c.expected);
    }
}

} } // namespace

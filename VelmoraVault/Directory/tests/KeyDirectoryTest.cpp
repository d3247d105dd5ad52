/*
 * Checks which device keys a directory accepts as recipients and which signing and wrapping keys a
 * mark's record yields. ChainBuilder makes signed roster chains whose verified head is the list
 * that vouches for keys; the tests then feed in device key records, grants and edited chains. The
 * KeyDirectory tests look at the accepted keys together with the reasons for leaving others out.
 * The MarkKeys tests pass records or parsed versions and expect the same verdict from both, with
 * the mark's own key used only where the chain is empty.
 */
#include "VelmoraVault/Directory/KeyDirectory.h"

#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using nlohmann::json;
using Exclusion = KeyDirectory::Exclusion;
using Failure = KeyDirectory::Failure;

namespace {

const Date kStart{1'700'000'000};
constexpr double kHour = 3600;
const std::string kAudience = "https://directory.example";

// Signs the device key's canonical bytes with its own key unless another signer is given, which is
// how the tests make records with a foreign signature. The wrapping key is a single byte that
// serves as a label: an expected Bytes{2} means the record made with 2.
SignedDeviceKey record(const Uuid& id, const TestKey& key, std::uint8_t wrapping, Date published,
                       const TestKey* signer = nullptr)
{
    DeviceKey k{id, key.publicKeyDER(), Bytes{wrapping}, published};
    return SignedDeviceKey{k, (signer ? *signer : key).signDER(k.canonicalBytes())};
}

DeviceKeyRow row(const SignedDeviceKey& r) { return DeviceKeyRow{r, std::string("device"), std::nullopt}; }

// Mac (genesis, no admission), then a typed device, a scanned device, a kit,
// a phone by the genesis path and the phone's rotation cosigned by the Mac,
// one minute apart.
struct Mark {
    // The initialisers run in this order and each one adds a version to the chain: the Mac is
    // version 1, typed 2, scanned 3, kit 4, phone 5 and its rotation 6. The state is verified last
    // so that its head covers all six. Moving a member changes the version numbers the tests pass
    // to at().
    ChainBuilder b{kStart};
    TestKey mac = b.firstDevice();
    Uuid macID = b.idAt(0);
    Uuid typed = b.add(RosterEntry::Kind::device, "Typed", mac, JoinPath::typed);
    Uuid scanned = b.add(RosterEntry::Kind::device, "Scanned", mac, JoinPath::scanned);
    Uuid kit = b.add(RosterEntry::Kind::recovery, "Kit", mac, JoinPath::kitMade);
    Uuid phone = b.add(RosterEntry::Kind::device, "Phone", mac, JoinPath::genesis);
    // The rotation replaces the phone's entry with a new id, so the head has five entries and not
    // six. Tests use this id, not the phone's, for records that should be accepted.
    Uuid rotated = b.rotate(phone, b.keyOf(phone), &mac);
    RosterState state = b.verify(b.wire());

    // Versions count from 1 and the chain from 0: at(2) reads index 1, where the typed device was
    // added.
    Date at(std::int64_t version) const { return b.chain().at(version - 1).roster.signedAt; }
    SignedDeviceKey recordOf(const Uuid& id, std::uint8_t wrapping) const
    {
        return record(id, b.keyOf(id), wrapping, kStart);
    }
    // The fields name the receiver and its public key, and the signature comes from the device
    // that grants. With both ids the same, this makes a grant a device gives itself.
    ItemsGrant grant(const Uuid& to, const Uuid& by, const std::string& audience = kAudience) const
    {
        ItemsGrantFields fields{audience, b.locator(), to.lowerText(), b.keyOf(to).publicKeyText(),
                                "2026-01-01T00:00:00.000Z"};
        return ItemsGrant{fields, by.lowerText(), b.keyOf(by).signDER(fields.canonicalBytes())};
    }
    // Fills in the arguments that stay the same in these tests; only the rows, the time, the
    // grants and the removals vary.
    KeyDirectory::Built build(const std::vector<DeviceKeyRow>& rows, Date now,
                              const std::vector<ItemsGrant>& grants = {}, const std::set<Uuid>& removing = {}) const
    {
        return KeyDirectory::build(rows, state, b.admissions(), grants, b.cosigners(), removing, kAudience, now);
    }
};

} // namespace

TEST(KeyDirectoryTest, VerifyingKeepsTheLatestVouchedRecordPerEntry)
{
    Mark m;
    const TestKey stranger = TestKey::generate();
    const Uuid unknown = Uuid::random();
    const auto ten = record(m.macID, m.mac, 1, kStart.adding(10 * kHour));
    const auto eleven = record(m.macID, m.mac, 2, kStart.adding(11 * kHour));
    // Same entry and same time as the record above, with another label, so the tie case can show
    // which of the two was kept.
    const auto elevenToo = record(m.macID, m.mac, 3, kStart.adding(11 * kHour));

    struct Case {
        const char* name;
        std::vector<SignedDeviceKey> records;
        std::optional<std::uint8_t> wrapping;
        std::vector<Failure> failures;
    };
    // A record replaces an earlier one only if its time is strictly later, so for equal times the
    // order of the input decides. A record the list does not vouch for is reported with its id and
    // a reason, and adds no wrapping key for the Mac.
    const Case cases[] = {
        {"later record wins, in order", {ten, eleven}, 2, {}},
        {"later record wins, reversed", {eleven, ten}, 2, {}},
        {"equal times keep the first", {elevenToo, eleven}, 3, {}},
        {"id not on the list", {record(unknown, stranger, 4, kStart)}, std::nullopt,
         {{Failure::Case::signerNotAuthorised, unknown}}},
        {"key differs from the entry's", {record(m.macID, stranger, 5, kStart)}, std::nullopt,
         {{Failure::Case::entryMismatch, m.macID}}},
        {"signed by another key of the list", {record(m.macID, m.mac, 6, kStart, &m.b.keyOf(m.typed))}, std::nullopt,
         {{Failure::Case::badSignature, m.macID}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [directory, failures] = KeyDirectory::verifying(c.records, m.state);
        EXPECT_EQ(failures, c.failures);
        EXPECT_EQ(directory.wrapping(m.macID), c.wrapping ? std::optional<Bytes>(Bytes{*c.wrapping}) : std::nullopt);
    }
}

TEST(KeyDirectoryTest, BuildAppliesWaitsGrantsAndRemovals)
{
    Mark m;
    // Exclusions are compared in order and follow the rows, so typed comes before scanned in the
    // first case. The row for the typed device has to stay first, because its grant is set by
    // index at the end of the test.
    const std::vector<DeviceKeyRow> rows = {
        row(m.recordOf(m.typed, 2)),  row(m.recordOf(m.scanned, 3)), row(m.recordOf(m.kit, 4)),
        row(m.recordOf(m.rotated, 5)), row(m.recordOf(m.macID, 1)),
    };
    // Both times count from the last version. Ten hours on, the typed and the scanned device are
    // inside their 24 hours; thirty hours on, both waits are over.
    const Date soon = m.at(6).adding(10 * kHour);
    const Date later = m.at(6).adding(30 * kHour);
    const Date typedUntil = m.at(2).adding(24 * kHour);
    const Date scannedUntil = m.at(3).adding(24 * kHour);

    struct Case {
        const char* name;
        Date now;
        std::vector<ItemsGrant> grants;
        std::set<Uuid> removing;
        std::vector<Exclusion> exclusions;
    };
    // When its wait ends the scanned device is in without more, while the typed one also needs a
    // grant from another device. The scanned device's own grant does not count at thirty hours,
    // although it is a recipient by then: receiving and granting have separate conditions.
    // Exclusions without a time are those that do not end by waiting.
    const Case cases[] = {
        {"within the waits", soon, {}, {},
         {{Exclusion::Case::typedWait, m.typed, typedUntil}, {Exclusion::Case::newDevice, m.scanned, scannedUntil}}},
        {"typed device without a grant", later, {}, {}, {{Exclusion::Case::needsItemsGrant, m.typed, std::nullopt}}},
        {"granted by the settled Mac", later, {m.grant(m.typed, m.macID)}, {}, {}},
        {"granted to itself", later, {m.grant(m.typed, m.typed)}, {},
         {{Exclusion::Case::needsItemsGrant, m.typed, std::nullopt}}},
        {"granted by a device still settling", later, {m.grant(m.typed, m.scanned)}, {},
         {{Exclusion::Case::needsItemsGrant, m.typed, std::nullopt}}},
        {"granted for another audience", later, {m.grant(m.typed, m.macID, "https://elsewhere.example")}, {},
         {{Exclusion::Case::needsItemsGrant, m.typed, std::nullopt}}},
        {"being removed", later, {m.grant(m.typed, m.macID)}, {m.kit},
         {{Exclusion::Case::beingRemoved, m.kit, std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = m.build(rows, c.now, c.grants, c.removing);
        EXPECT_EQ(built.exclusions, c.exclusions);
        // The Mac, the kit (recovery counts at once) and the rotated phone
        // (its settle date carried over) are in from the start.
        EXPECT_TRUE(built.directory.wrapping(m.macID));
        // The kit is missing only in the case that removes it, even though its record is valid.
        EXPECT_EQ(built.directory.wrapping(m.kit).has_value(), !c.removing.count(m.kit));
        EXPECT_TRUE(built.directory.wrapping(m.rotated));
        EXPECT_EQ(built.recipients, built.directory.recipients());
    }

    // A grant carried on the row itself qualifies too.
    auto withGrant = rows;
    withGrant[0].itemsGrant = m.grant(m.typed, m.macID);
    EXPECT_TRUE(m.build(withGrant, later).exclusions.empty());
}

// Here a wrong key and an unknown id both come out as notOnList, while verifying() reports them as
// two different failures. A foreign signature stays badSignature in both.
TEST(KeyDirectoryTest, RowsTheListDoesNotVouchFor)
{
    Mark m;
    const TestKey stranger = TestKey::generate();
    const std::vector<DeviceKeyRow> rows = {
        row(record(m.macID, stranger, 1, kStart)),                     // key differs from the entry's
        row(record(Uuid::random(), stranger, 2, kStart)),               // not on the list
        row(record(m.scanned, m.b.keyOf(m.scanned), 3, kStart, &m.mac)), // signed by another key
    };
    // A thousand hours is well past the waits, so only the records themselves can explain the
    // exclusions.
    const auto built = m.build(rows, m.at(6).adding(1000 * kHour));
    ASSERT_EQ(built.exclusions.size(), 3u);
    EXPECT_EQ(built.exclusions[0].kind, Exclusion::Case::notOnList);
    EXPECT_EQ(built.exclusions[1].kind, Exclusion::Case::notOnList);
    EXPECT_EQ(built.exclusions[2].kind, Exclusion::Case::badSignature);
    EXPECT_TRUE(built.recipients.empty());
    // An entry is silent when the directory holds no key for it. With all three rows refused, that
    // is the whole list.
    EXPECT_EQ(built.directory.silent(m.state.head).size(), m.state.head.entries.size());
}

TEST(KeyDirectoryTest, RecipientsFollowLowerCaseIDOrder)
{
    Mark m;
    std::vector<std::pair<std::string, std::uint8_t>> expected;
    std::vector<DeviceKeyRow> rows;
    // The labels run 10, 11 and 12, one for each id, so the order of the recipients shows the
    // order of the ids behind them.
    std::uint8_t w = 10;
    for (const Uuid& id : {m.macID, m.kit, m.rotated}) {
        rows.push_back(row(m.recordOf(id, w)));
        // The label is raised only after both lists have used it, which keeps each row and its
        // expected entry on the same number.
        expected.emplace_back(id.lowerText(), w++);
    }
    // The expected order is worked out by sorting on the id text, the first half of each pair, and
    // does not rely on the order in which the ids were made.
    std::sort(expected.begin(), expected.end());
    std::vector<Bytes> order;
    for (const auto& e : expected) order.push_back(Bytes{e.second});
    // No time has passed since the last version, so this also relies on the Mac, the kit and the
    // rotated phone being accepted without a wait.
    const Date now = m.at(6);
    EXPECT_EQ(m.build(rows, now).recipients, order);
    // The reversed rows must give the same recipients: the order belongs to the ids and not to the
    // input.
    std::reverse(rows.begin(), rows.end());
    EXPECT_EQ(m.build(rows, now).recipients, order);
    const auto silent = m.build(rows, now).directory.silent(m.state.head);
    ASSERT_EQ(silent.size(), 2u);
    EXPECT_EQ(silent[0].id, m.typed);
    EXPECT_EQ(silent[1].id, m.scanned);
}

namespace {

// The directory's record of a mark with its chain written as received.
json recordOf(const std::vector<SignedRosterWire>& chain)
{
    // Starting from an explicit array makes an empty chain come out as [] and not as null. The
    // difference counts, since an empty list means there is no chain while a value that is not a
    // list is refused.
    json versions = json::array();
    for (const auto& v : chain) {
        json entries = json::array();
        for (const auto& e : v.roster.entries)
            entries.push_back(
                {{"id", e.id}, {"kind", e.kind}, {"public_key", e.publicKey}, {"label", e.label}, {"added_at", e.addedAt}});
        json roster = {{"version", v.roster.version},     {"locator", v.roster.locator},
                       {"root_public_key", v.roster.rootPublicKey}, {"entries", entries},
                       {"signed_at", v.roster.signedAt}};
        // Optional fields are written only when the version has them. Absent and null are
        // different texts, and the chain has to be given as it was received.
        if (v.roster.previousHash) roster["previous_hash"] = *v.roster.previousHash;
        if (v.roster.domain) roster["domain"] = *v.roster.domain;
        versions.push_back({{"roster", roster}, {"signature", v.signature}, {"signed_by", v.signedBy}});
    }
    return {{"chain", versions}};
}

} // namespace

TEST(MarkKeysTest, SigningKeysFromTheVerifiedHeadOrTheMarkKey)
{
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid member = b.add(RosterEntry::Kind::member, "Helper", mac, JoinPath::typed);
    b.add(RosterEntry::Kind::recovery, "Kit", mac, JoinPath::kitMade);
    const auto derive = ChainBuilder::locatorFunction();

    // The head has three entries, but only the Mac and the member may sign; the recovery kit is
    // left out. The keys come in list order.
    const auto keys = MarkKeys::authorised(b.locator(), recordOf(b.wire()), std::nullopt, derive);
    EXPECT_EQ(keys, (std::vector<Bytes>{mac.publicKeyDER(), b.keyOf(member).publicKeyDER()}));
    EXPECT_EQ(MarkKeys::authorised(b.locator(), b.wire(), std::nullopt, derive), keys);
    EXPECT_EQ(MarkKeys::roster(b.locator(), b.wire(), derive), b.head());

    // No chain: the mark key alone, and only when it derives the locator.
    const TestKey markKey = TestKey::generate();
    const std::string locator = derive(markKey.publicKeyDER());
    std::string oneDigitOff = locator;
    // A "0" at this place becomes "1" and any other character becomes "0", so the locator is
    // certain to change whatever the generated key was.
    oneDigitOff[15] = oneDigitOff[15] == '0' ? '1' : '0';
    const json noChain = {{"chain", json::array()}};
    EXPECT_EQ(MarkKeys::authorised(locator, noChain, markKey.publicKeyDER(), derive),
              std::vector<Bytes>{markKey.publicKeyDER()});
    // A record without its chain is a read that failed, never a mark without
    // a device list to be judged by its own key.
    EXPECT_THROW(MarkKeys::authorised(locator, json::object(), markKey.publicKeyDER(), derive), MarkKeys::Failure);
    struct Case {
        const char* name;
        std::string locator;
        std::optional<Bytes> key;
        MarkKeys::Failure::Kind kind;
    };
    // Both cases have an empty chain, so the outcome depends on the key alone: none was given, or
    // the one given derives a different locator.
    const Case cases[] = {
        {"no chain and no key", locator, std::nullopt, MarkKeys::Failure::Kind::noKey},
        {"key for another locator", oneDigitOff, markKey.publicKeyDER(), MarkKeys::Failure::Kind::keyDoesNotDerive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MarkKeys::authorised(c.locator, json{{"mark", json::object()}, {"chain", json::array()}}, c.key, derive);
            FAIL() << "accepted";
        } catch (const MarkKeys::Failure& failure) {
            EXPECT_EQ(failure.kind(), c.kind);
        }
    }
}

TEST(MarkKeysTest, ChainIsVerifiedAsReceivedNotAsRewritten)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::genesis);
    const auto derive = ChainBuilder::locatorFunction();

    // Texts the strict chain read refuses but a lenient read would smooth
    // over before re-encoding them.
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
    };
    // Each edit changes the text of one field while the version can still be read. The time with
    // "+00:00" even names the same instant as the one with "Z", which shows that the written form
    // counts and not the meaning.
    const Case cases[] = {
        {"padded signer key", [](json& r) { r["chain"][1]["signed_by"] = r["chain"][1]["signed_by"].get<std::string>() + "="; }},
        {"standard base64 root key",
         [](json& r) {
             auto text = r["chain"][0]["roster"]["root_public_key"].get<std::string>();
             for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
             r["chain"][0]["roster"]["root_public_key"] = text + "=";
         }},
        {"another signing domain", [](json& r) { r["chain"][1]["roster"]["domain"] = "velmora.other.v1"; }},
        {"signing time with an offset",
         [](json& r) {
             auto text = r["chain"][1]["roster"]["signed_at"].get<std::string>();
             // ASSERT_EQ leaves only this lambda. The case would then go on with an unedited
             // chain, which the check below reports as passed.
             ASSERT_EQ(text.back(), 'Z');
             text.pop_back();
             r["chain"][1]["roster"]["signed_at"] = text + "+00:00";
         }},
    };
    const json good = recordOf(b.wire());
    // The unedited record has to be accepted first; otherwise the refusals below could come from
    // the chain and not from the edits.
    ASSERT_EQ(MarkKeys::authorised(b.locator(), good, std::nullopt, derive).size(), 2u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json record = good;
        c.edit(record);
        // The same mutated chain as versions read from the wire, without the
        // record around them: every path refuses it alike.
        std::vector<SignedRosterWire> versions;
        // The result is dereferenced unchecked, so an edit listed above must leave each version
        // readable. An edit that stops the read itself belongs in the next test.
        for (const auto& item : record["chain"]) versions.push_back(*SignedRosterWire::read(item));
        // The lambdas refer to this round's record and versions, so they have to be run before the
        // round ends.
        const std::function<void()> paths[] = {
            [&] { MarkKeys::authorised(b.locator(), record, std::nullopt, derive); },
            [&] { MarkKeys::authorised(b.locator(), versions, std::nullopt, derive); },
            [&] { MarkKeys::wrapping(b.locator(), record, std::nullopt, {}, derive); },
            [&] { MarkKeys::wrapping(b.locator(), versions, std::nullopt, {}, derive); },
        };
        for (const auto& path : paths) {
            try {
                path();
                ADD_FAILURE() << "a chain the chain read refuses passed";
            } catch (const MarkKeys::Failure& failure) {
                EXPECT_EQ(failure.kind(), MarkKeys::Failure::Kind::rosterDoesNotVerify);
            }
        }
    }
}

TEST(MarkKeysTest, RecordsThatDoNotReadNameWhatIsWrong)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::genesis);
    const auto derive = ChainBuilder::locatorFunction();
    json noID = recordOf(b.wire());
    // The damaged version has index 1, and the message counts from one, hence "roster 2".
    noID["chain"][1]["roster"]["entries"][0].erase("id");
    struct Case {
        const char* name;
        json record;
        std::string text;
    };
    // A list with elements of the wrong type gets the same text as a value that is no list at all.
    const Case cases[] = {
        {"a list instead of an object", json::array(), "not an object"},
        {"chain as text", {{"chain", "v1"}}, "chain is not a list"},
        {"chain of numbers", {{"chain", {1, 2}}}, "chain is not a list"},
        {"second version with an entry without id", noID, "roster 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            MarkKeys::authorised(b.locator(), c.record, std::nullopt, derive);
            FAIL() << "read";
        } catch (const MarkKeys::Failure& failure) {
            EXPECT_EQ(failure, MarkKeys::Failure::unreadable(c.text));
        }
    }
}

TEST(MarkKeysTest, WrappingKeysNewestFirst)
{
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::genesis);
    const auto derive = ChainBuilder::locatorFunction();
    const auto early = record(b.idAt(0), mac, 1, kStart.adding(100));
    const auto late = record(phone, b.keyOf(phone), 2, kStart.adding(160));
    // This has the latest time of the three but is signed by the Mac and not by the phone's key.
    // It is dropped without an error; if it were kept, it would come first.
    const auto forged = record(phone, b.keyOf(phone), 3, kStart.adding(999), &mac);
    EXPECT_EQ(MarkKeys::wrapping(b.locator(), b.wire(), std::nullopt, {early, forged, late}, derive),
              (std::vector<Bytes>{Bytes{2}, Bytes{1}}));

    // No chain: only records of the mark key itself, signed by it.
    const TestKey markKey = TestKey::generate();
    const std::string locator = derive(markKey.publicKeyDER());
    const Uuid id = Uuid::random();
    const auto own = record(id, markKey, 7, kStart.adding(5));
    // Same id as the record above, and both are returned. Unlike a KeyDirectory, which keeps one
    // record per entry, this gives every accepted wrapping key, with the newest first.
    const auto newer = record(id, markKey, 8, kStart.adding(65));
    // Properly signed by its own key and the newest of the three, but that key is not the mark's,
    // so it is left out.
    const auto other = record(id, mac, 9, kStart.adding(120));
    EXPECT_EQ(MarkKeys::wrapping(locator, json{{"chain", json::array()}}, markKey.publicKeyDER(), {own, other, newer}, derive),
              (std::vector<Bytes>{Bytes{8}, Bytes{7}}));
}

} } // namespace

/*
 * Pins down how long a newly added entry must wait, and how that wait is worked out from a signed
 * chain. The chain tests grow versions with ChainBuilder, hand the chain with its admissions and
 * cosigners to RosterEditor::policyEntries, then look one entry up by id and compare its dates
 * with the signing times. The other tests take the durations through JSON, build a PolicyEntry by
 * hand to ask when it may act, or read one from a device list. Times are passed in as Date values,
 * so no test waits on a clock.
 */
#include "VelmoraVault/Roster/PersonPolicy.h"

#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;

namespace {

const Date kStart{1'700'000'000};
// 72 hours in seconds (72 * 3600 = 259200), the same number the first test expects for
// newDeviceSettleSeconds. Expected settle dates are built from it, so a new default has to be
// changed here as well.
constexpr double kSettle = 259200;

std::vector<PolicyEntry> entriesOf(const ChainBuilder& b, const std::map<Uuid, PresencePolicy>& presence = {},
                                   const std::map<Uuid, DevicePlatform>& platform = {})
{
    return RosterEditor::policyEntries(b.chain(), b.admissions(), b.cosigners(), presence, platform);
}

// The result points into the caller's vector. Where entriesOf(b) is passed directly, that vector
// dies at the end of the full expression, so the caller must use the field at once or copy the
// entry with plain auto.
const PolicyEntry& find(const std::vector<PolicyEntry>& entries, const Uuid& id)
{
    for (const auto& e : entries)
        if (e.id == id) return e;
    throw std::runtime_error("no such entry");
}

// Versions count from 1 and the chain from index 0, so version 2 is read at index 1.
Date signedAt(const ChainBuilder& b, std::int64_t version) { return b.chain().at(version - 1).roster.signedAt; }

} // namespace

TEST(PersonPolicyTest, TenDurationsTheirDefaultsAndJSONForm)
{
    // A pointer to member ties each JSON key to its field, so a key wired to the wrong field shows
    // up as a wrong value.
    struct Case {
        const char* key;
        std::int64_t PersonPolicy::*member;
        std::int64_t seconds;
    };
    const Case cases[] = {
        {"newDeviceSettleSeconds", &PersonPolicy::newDeviceSettleSeconds, 259200},
        {"seniorityHoldSeconds", &PersonPolicy::seniorityHoldSeconds, 172800},
        {"passwordDeviceHoldSeconds", &PersonPolicy::passwordDeviceHoldSeconds, 86400},
        {"recoveryHoldSeconds", &PersonPolicy::recoveryHoldSeconds, 172800},
        {"lastSettledHoldSeconds", &PersonPolicy::lastSettledHoldSeconds, 172800},
        {"typedWaitSeconds", &PersonPolicy::typedWaitSeconds, 86400},
        {"newDeviceItemsSeconds", &PersonPolicy::newDeviceItemsSeconds, 86400},
        {"valueAskSettleSeconds", &PersonPolicy::valueAskSettleSeconds, 259200},
        {"browserLifetimeSeconds", &PersonPolicy::browserLifetimeSeconds, 2592000},
        {"kitCooldownSeconds", &PersonPolicy::kitCooldownSeconds, 172800},
    };
    EXPECT_EQ(PersonPolicy{}, PersonPolicy::person());
    const auto json = PersonPolicy::person().toJSON();
    // Equal sizes, together with the at() lookup of each row's key below, prove that the JSON
    // holds these ten keys and no others. A new duration needs a row here.
    EXPECT_EQ(json.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PersonPolicy::person().*c.member, c.seconds);
        EXPECT_EQ(json.at(c.key), c.seconds);

        // Every key is required, and each is read into its own field.
        auto missing = json;
        missing.erase(c.key);
        EXPECT_FALSE(PersonPolicy::fromJSON(missing));
        auto changed = json;
        // 7 matches none of the defaults, so this field can read back as 7 only if the changed key
        // landed in it.
        changed[c.key] = 7;
        const auto read = PersonPolicy::fromJSON(changed);
        ASSERT_TRUE(read);
        EXPECT_EQ((*read).*c.member, 7);
        EXPECT_NE(*read, PersonPolicy::person());
    }
    EXPECT_EQ(PersonPolicy::fromJSON(json), PersonPolicy::person());
    auto wrongType = json;
    // The right digits as a string are still refused: the type counts as well as the value.
    wrongType["typedWaitSeconds"] = "86400";
    EXPECT_FALSE(PersonPolicy::fromJSON(wrongType));
}

TEST(PersonPolicyTest, DerivationFromTheChain)
{
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid macID = b.idAt(0);
    b.admit(b.head().entries[0], 1, b.root(), JoinPath::genesis);
    // v2: a phone by scanned code; v3: a member; v4: a kit; v5: a device
    // without any admission; v6: a device by recovery while the Mac is settled.
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::scanned);
    const Uuid member = b.add(RosterEntry::Kind::member, "Helper", mac, JoinPath::typed);
    const Uuid kit = b.add(RosterEntry::Kind::recovery, "Kit", mac, JoinPath::kitMade);
    const TestKey loneKey = TestKey::generate();
    const RosterEntry lone(Uuid::random(), RosterEntry::Kind::device, loneKey.publicKeyDER(), "Lone",
                           Date{1}); // its own time is never read
    // No JoinPath goes with this entry, which is why the table expects an empty path. The time
    // passed is 60 seconds after version 4, which keeps the signing times in order.
    b.append(b.head().adding(lone, signedAt(b, 4).adding(60)), mac);
    const Uuid recovered = b.add(RosterEntry::Kind::device, "Recovered", mac, JoinPath::recovery);

    const std::map<Uuid, PresencePolicy> presence = {{phone, PresencePolicy::userPresence}};
    const std::map<Uuid, DevicePlatform> platform = {{macID, DevicePlatform::mac}};
    const auto entries = entriesOf(b, presence, platform);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[0].id, macID); // the newest version's order

    struct Case {
        const char* name;
        Uuid id;
        std::optional<JoinPath> path;
        std::int64_t addedInVersion;
        std::optional<Date> settledAt;
    };
    // Settle dates take three forms: the signing time itself (versions 1 and 5), the signing time
    // plus 72 hours (versions 2 and 6), and none at all (the member and the kit). The recovered
    // device waits because the Mac has been settled since version 1.
    const Case cases[] = {
        {"genesis device settles when the genesis is signed", macID, JoinPath::genesis, 1, signedAt(b, 1)},
        {"scanned device waits 72 hours", phone, JoinPath::scanned, 2, signedAt(b, 2).adding(kSettle)},
        {"member never settles", member, JoinPath::typed, 3, std::nullopt},
        {"recovery kit never settles", kit, JoinPath::kitMade, 4, std::nullopt},
        {"device without admission settles at once", lone.id, std::nullopt, 5, signedAt(b, 5)},
        {"recovery while a device was settled waits", recovered, JoinPath::recovery, 6,
         signedAt(b, 6).adding(kSettle)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& e = find(entries, c.id);
        EXPECT_EQ(e.path, c.path);
        EXPECT_EQ(e.addedInVersion, c.addedInVersion);
        // addedAt follows the signing time of the version that brought the entry in: the lone
        // device carries Date{1} itself, yet must report the time of version 5.
        EXPECT_EQ(e.addedAt, signedAt(b, c.addedInVersion));
        EXPECT_EQ(e.settledAt, c.settledAt);
        // 1e12 lies far beyond every settle date in the table, so a false answer can only mean
        // that there is no settle date.
        EXPECT_EQ(e.isSettled(Date{1e12}), c.settledAt.has_value());
    }
    EXPECT_EQ(find(entries, phone).presence, PresencePolicy::userPresence);
    EXPECT_FALSE(find(entries, phone).platform);
    EXPECT_EQ(find(entries, macID).platform, DevicePlatform::mac);
    // The settle time itself already counts as settled: 259199 seconds after version 2 is too
    // early, 259200 is enough.
    EXPECT_FALSE(find(entries, phone).isSettled(signedAt(b, 2).adding(kSettle - 1)));
    EXPECT_TRUE(find(entries, phone).isSettled(signedAt(b, 2).adding(kSettle)));
}

TEST(PersonPolicyTest, RecoveryWithoutASettledDeviceSettlesAtOnce)
{
    // The only other device is still settling when the recovered one is added.
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::scanned);
    // Version 3 drops the Mac, signed by the phone. The Mac has no admission and so is settled
    // from version 1; were it still listed, the recovered device would have to wait as in the test
    // above.
    b.remove(b.idAt(0), b.keyOf(phone));
    const Uuid recovered = b.add(RosterEntry::Kind::device, "Recovered", b.keyOf(phone), JoinPath::recovery);
    EXPECT_EQ(find(entriesOf(b), recovered).settledAt, signedAt(b, 4));
}

TEST(PersonPolicyTest, RotationInheritsOnlyWhenCosignedBySettledOtherDevice)
{
    ChainBuilder base(kStart);
    const TestKey mac = base.firstDevice();
    // The phone counts from version 2 and is settled at once (genesis path).
    const Uuid phone = base.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::genesis);
    const TestKey phoneKey = base.keyOf(phone);

    struct Case {
        const char* name;
        const TestKey* cosigner;
        bool inherits;
    };
    const Case cases[] = {
        {"cosigned by the settled Mac", &mac, true},
        {"no cosigner", nullptr, false},
        {"cosigned by the replaced entry itself", &phoneKey, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round rotates a fresh copy, so the rotation is version 3 in all three rows.
        ChainBuilder b = base;
        const Uuid rotated = b.rotate(phone, phoneKey, c.cosigner);
        const auto e = find(entriesOf(b), rotated);
        EXPECT_EQ(e.path, JoinPath::rotated);
        EXPECT_EQ(e.addedAt, signedAt(b, 3));
        // An inheriting entry keeps both the date and the version of the one it replaced, here
        // version 2. Otherwise its wait starts again: version 3 plus 72 hours.
        if (c.inherits) {
            EXPECT_EQ(e.settledAt, signedAt(b, 2));
            EXPECT_EQ(e.addedInVersion, 2);
        } else {
            EXPECT_EQ(e.settledAt, signedAt(b, 3).adding(kSettle));
            EXPECT_EQ(e.addedInVersion, 3);
        }
    }

    // A replaced entry still settling passes on its later date but not its
    // version: the inherited date is not earlier than the rotation.
    ChainBuilder b(kStart);
    const TestKey& mac2 = b.firstDevice();
    const Uuid scanned = b.add(RosterEntry::Kind::device, "iPad", mac2, JoinPath::scanned);
    const Uuid rotated = b.rotate(scanned, b.keyOf(scanned), &mac2);
    const auto e = find(entriesOf(b), rotated);
    // The date passed on is version 2 plus 259200 seconds, not version 3 plus 259200. It still
    // lies after version 3 was signed, so addedInVersion stays at 3.
    EXPECT_EQ(e.settledAt, signedAt(b, 2).adding(kSettle));
    EXPECT_EQ(e.addedInVersion, 3);
}

TEST(PersonPolicyTest, EmptyChainGivesNoEntries)
{
    EXPECT_TRUE(RosterEditor::policyEntries({}, {}, {}, {}, {}).empty());
}

TEST(PersonPolicyTest, ActingFromAndValueAsks)
{
    const Date t{1'000'000};
    const auto entry = [&](RosterEntry::Kind kind, std::optional<JoinPath> path, std::optional<Date> settled) {
        PolicyEntry e;
        e.id = Uuid::random();
        e.kind = kind;
        e.path = path;
        e.addedAt = t;
        e.settledAt = settled;
        return e;
    };
    const auto device = RosterEntry::Kind::device;
    struct Case {
        const char* name;
        PolicyEntry entry;
        Date at;
        bool may;
    };
    // The path decides which date counts. A scanned entry waits 259200 seconds from addedAt even
    // with no settledAt, while a rotated one goes by settledAt: t - 5 allows asking at t, and t +
    // 259200 refuses one second before. The typed device and the recovery kit are refused even 1e8
    // seconds later.
    const Case cases[] = {
        {"typed device, much later", entry(device, JoinPath::typed, t), t.adding(1e8), false},
        {"genesis device at once", entry(device, JoinPath::genesis, t), t, true},
        {"migrated device at once", entry(device, JoinPath::migrated, t), t, true},
        {"no path at once", entry(device, std::nullopt, t), t, true},
        {"rotation with inherited date", entry(device, JoinPath::rotated, t.adding(-5)), t, true},
        {"rotation that waits, before", entry(device, JoinPath::rotated, t.adding(kSettle)), t.adding(kSettle - 1),
         false},
        {"scanned device, one second early", entry(device, JoinPath::scanned, {}), t.adding(259199), false},
        {"scanned device, at the settle time", entry(device, JoinPath::scanned, {}), t.adding(259200), true},
        {"member by scanned code, after", entry(RosterEntry::Kind::member, JoinPath::scanned, {}), t.adding(kSettle),
         true},
        {"recovery kit never", entry(RosterEntry::Kind::recovery, JoinPath::kitMade, {}), t.adding(1e8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RosterEditor::mayAskForValues(c.entry, c.at), c.may);
    }
    // Acting and asking for values have separate waits. The typed device may act after 86400
    // seconds though the table refuses its value ask, and the scanned one may act from t but ask
    // only from t + 259200.
    EXPECT_EQ(RosterEditor::actingFrom(entry(device, JoinPath::typed, {})), t.adding(86400));
    EXPECT_EQ(RosterEditor::actingFrom(entry(device, JoinPath::scanned, {})), t);
}

TEST(PersonPolicyTest, FromDeviceListEntries)
{
    using Listed = PolicyEntry::Listed;
    const std::string id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    const Date added{100}, accepted{200}, settled{300};
    const auto listed = [](std::string entryID, std::string kind, std::optional<Date> addedAt = {},
                           std::optional<Date> acceptedAt = {}, std::optional<Date> settledAt = {}) {
        Listed l;
        l.entryID = std::move(entryID);
        l.kind = std::move(kind);
        l.addedInVersion = 3;
        l.addedAt = addedAt;
        l.acceptedAt = acceptedAt;
        l.settledAt = settledAt;
        return l;
    };
    struct Case {
        const char* name;
        Listed listed;
        bool reads;
        Date addedAt;
        std::optional<Date> settledAt;
    };
    // With added = 100 and accepted = 200, addedAt becomes 200, and a device listed without a
    // settle time settles at 200 too. Without an accepted time the entry falls back to 100 and
    // keeps the listed 300. A member loses the listed 300, since members never settle.
    const Case cases[] = {
        {"id not a UUID", listed("phone-1", "device"), false, {}, {}},
        {"kind not well formed", listed(id, "Device"), false, {}, {}},
        {"no times at all", listed(id, "device"), true, Date{-62135769600.0}, std::nullopt},
        {"accepted time wins", listed(id, "device", added, accepted), true, accepted, accepted},
        {"added time without accepted", listed(id, "device", added, {}, settled), true, added,
         settled},
        {"member has no settle date", listed(id, "member", added, accepted, settled), true, accepted,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e = PolicyEntry::fromListed(c.listed);
        ASSERT_EQ(e.has_value(), c.reads);
        if (!e) continue;
        EXPECT_EQ(e->id.lowerText(), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
        EXPECT_EQ(e->addedAt, c.addedAt);
        EXPECT_EQ(e->settledAt, c.settledAt);
    }
    // A well-formed but unfamiliar kind is kept as raw text and an unfamiliar presence is left
    // empty, so neither one makes the entry unreadable.
    Listed other = listed(id, "future_kind");
    other.path = "typed";
    other.platform = "processor";
    other.presence = "nope";
    other.addedInVersion = 9;
    const auto typed = PolicyEntry::fromListed(other);
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->kind.rawValue(), "future_kind");
    EXPECT_EQ(typed->path, JoinPath::typed);
    EXPECT_EQ(typed->platform, DevicePlatform::processor);
    EXPECT_FALSE(typed->presence);
    EXPECT_EQ(typed->addedInVersion, 9);
}

} } // namespace

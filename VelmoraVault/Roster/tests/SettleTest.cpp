#include "VelmoraVault/Roster/RosterChain.h"

#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using Problems = std::vector<RosterChain::SettleProblem>;

namespace {

const Date kStart{1'700'000'000};
constexpr std::int64_t kWait = 259200;

Problems settle(const ChainBuilder& b, Date now, std::vector<AdmissionFields> admissions)
{
    return RosterChain::settleProblems(b.chain(), admissions, now, kWait, b.cosigners());
}
Problems settle(const ChainBuilder& b, Date now) { return settle(b, now, b.admissionFields()); }
Problems settle(const ChainBuilder& b) { return settle(b, b.head().signedAt); }

} // namespace

TEST(SettleTest, SignedInTheFutureAllowsTwoMinutesInWholeSeconds)
{
    ChainBuilder b(kStart);
    struct Case {
        double nowBefore; // seconds between now and the genesis signing time
        bool future;
    };
    for (const auto& c : std::vector<Case>{{120.999, false}, {121, true}, {120, false}, {-5, false}}) {
        SCOPED_TRACE(c.nowBefore);
        // now lies on a whole second; the genesis is signed nowBefore after it.
        ChainBuilder g(Date{kStart.secondsSince1970 + c.nowBefore});
        const auto problems = settle(g, kStart);
        EXPECT_EQ(problems, (c.future ? Problems{{"signed-in-the-future", 1}} : Problems{}));
    }
    EXPECT_TRUE(RosterChain::settleProblems({}, {}, std::int64_t{0}, kWait, {}).empty());

    // Only the first future version is listed.
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed, 1000);
    b.add(RosterEntry::Kind::device, "iPad", b.firstDevice(), JoinPath::typed, 1000);
    EXPECT_EQ(settle(b, kStart), (Problems{{"signed-in-the-future", 2}}));
    EXPECT_EQ(RosterChain::settleProblems(b.chain(), b.admissionFields(), std::int64_t{1'700'000'000'000}, kWait, {}),
              (Problems{{"signed-in-the-future", 2}}));
}

TEST(SettleTest, ScannedDevicesWaitBeforeTheyChangeTheList)
{
    struct Case {
        JoinPath path;
        double after;
        bool waits;
    };
    const std::vector<Case> cases = {
        {JoinPath::scanned, 259199, true},  {JoinPath::scanned, 259199.999, true},
        {JoinPath::scanned, 259200, false}, {JoinPath::typed, 10, false},
        {JoinPath::recovery, 10, false},    {JoinPath::pairedWatch, 10, false},
        {JoinPath::kitMade, 10, false},     {JoinPath::migrated, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.path)) + " " + std::to_string(c.after));
        ChainBuilder b(kStart);
        const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), c.path);
        b.add(RosterEntry::Kind::device, "iPad", b.keyOf(phone), JoinPath::typed, c.after);
        EXPECT_EQ(settle(b), (c.waits ? Problems{{"applied-before-its-wait", 3}} : Problems{}));
    }
}

TEST(SettleTest, AdmissionsOfTheSigner)
{
    ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPad"}});
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed); // v2
    const auto phoneAdmission = b.admissionFields().back();

    {
        // A genesis device needs no admission at all.
        ChainBuilder c = b;
        c.add(RosterEntry::Kind::device, "TV", c.keyOf(c.idAt(1)));
        EXPECT_TRUE(settle(c, c.head().signedAt, {}).empty());
    }
    {
        // Leaving needs nothing; removing another device needs the admission.
        ChainBuilder leave = b;
        leave.remove(phone, leave.keyOf(phone));
        EXPECT_TRUE(settle(leave, leave.head().signedAt, {}).empty());
        ChainBuilder evict = b;
        evict.remove(evict.idAt(1), evict.keyOf(phone));
        EXPECT_EQ(settle(evict, evict.head().signedAt, {}), (Problems{{"admission-missing", 3}}));
        EXPECT_TRUE(settle(evict).empty());
    }

    ChainBuilder c = b;
    c.add(RosterEntry::Kind::device, "TV", c.keyOf(phone)); // v3, signed by the phone
    struct Case {
        const char* name;
        std::vector<AdmissionFields> admissions;
        Problems expected;
    };
    auto edited = [&](const std::function<void(AdmissionFields&)>& edit) {
        AdmissionFields a = phoneAdmission;
        edit(a);
        return a;
    };
    const std::vector<Case> cases = {
        {"as admitted", {phoneAdmission}, {}},
        {"two admissions", {phoneAdmission, phoneAdmission}, {{"admission-mismatch", 3}}},
        {"version one off", {edited([](auto& a) { a.version = 3; })}, {{"admission-mismatch", 3}}},
        {"key padded", {edited([](auto& a) { a.entryPublicKey += "="; })}, {{"admission-mismatch", 3}}},
        {"other locator", {edited([](auto& a) { a.locator = "x"; })}, {{"admission-mismatch", 3}}},
        {"other kind", {edited([](auto& a) { a.kind = "member"; })}, {{"admission-mismatch", 3}}},
        {"unknown path", {edited([](auto& a) { a.path = "pairedWatch"; })}, {{"admission-mismatch", 3}}},
        {"id in upper case", {edited([](auto& a) {
             for (auto& ch : a.entryID) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         })},
         {}},
        {"none", {}, {{"admission-missing", 3}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(settle(c, c.head().signedAt, k.admissions), k.expected);
    }
}

TEST(SettleTest, EachCodeIsListedOnceInOrderOfDiscovery)
{
    ChainBuilder b(kStart);
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::scanned); // v2
    b.add(RosterEntry::Kind::device, "iPad", b.keyOf(phone), JoinPath::typed, 10);                   // v3 waits
    b.add(RosterEntry::Kind::device, "TV", b.firstDevice(), JoinPath::typed, 10);                    // v4 fine
    b.add(RosterEntry::Kind::device, "Watch", b.keyOf(phone), JoinPath::typed, 10);                  // v5 waits
    EXPECT_EQ(settle(b), (Problems{{"applied-before-its-wait", 3}}));

    // Within one version the future comes first.
    EXPECT_EQ(settle(b, kStart.adding(-1000)),
              (Problems{{"signed-in-the-future", 1}, {"applied-before-its-wait", 3}}));
}

TEST(SettleTest, RotationsKeepSeniorityOnlyWhenASettledDeviceCosigns)
{
    // Genesis: Mac and iPad. v2 admits a phone by a typed code; v3 rotates the
    // phone's key, signed by the Mac; v4 is the new phone key adding a device a
    // minute later.
    struct Case {
        const char* name;
        int cosigner; // 0 none, 1 the iPad (genesis), 2 the replaced phone key, 3 a fresh scanned device
        bool waits;
    };
    const std::vector<Case> cases = {
        {"not cosigned", 0, true},
        {"cosigned by a genesis device", 1, false},
        {"cosigned by the replaced key itself", 2, true},
        {"cosigned by a device still in its wait", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPad"}});
        const TestKey& mac = b.firstDevice();
        const TestKey ipad = b.keyOf(b.idAt(1));
        const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::typed);
        const TestKey phoneKey = b.keyOf(phone);
        std::optional<TestKey> fresh;
        if (c.cosigner == 3) fresh = b.keyOf(b.add(RosterEntry::Kind::device, "TV", mac, JoinPath::scanned));
        const TestKey* cosigner = c.cosigner == 1 ? &ipad : c.cosigner == 2 ? &phoneKey : fresh ? &*fresh : nullptr;
        const Uuid rotated = b.rotate(phone, mac, cosigner);
        b.add(RosterEntry::Kind::device, "Watch", b.keyOf(rotated), JoinPath::typed, 60);
        const auto v = b.head().version;
        ASSERT_NO_THROW(b.verify(b.wire()));
        EXPECT_EQ(settle(b), (c.waits ? Problems{{"applied-before-its-wait", v}} : Problems{}));
    }
}

TEST(SettleTest, RotationAdmissionMustNameAReplacedEntry)
{
    ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPad"}});
    const TestKey& mac = b.firstDevice();
    const TestKey ipad = b.keyOf(b.idAt(1));
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::typed);
    const Uuid rotated = b.rotate(phone, mac, &ipad);
    b.add(RosterEntry::Kind::device, "Watch", b.keyOf(rotated), JoinPath::typed, 60);
    const auto v = b.head().version;

    auto admissions = b.admissionFields();
    auto& rotation = admissions[1];
    ASSERT_EQ(rotation.path, "rotated");
    for (const std::optional<std::string>& offer :
         {std::optional<std::string>{}, std::optional<std::string>{Uuid::random().lowerText()}}) {
        rotation.offerID = offer;
        EXPECT_EQ(settle(b, b.head().signedAt, admissions), (Problems{{"admission-mismatch", v}}));
    }
    // The replaced entry's own origin decides once the cosigner is settled.
    admissions = b.admissionFields();
    admissions.erase(admissions.begin());
    EXPECT_EQ(settle(b, b.head().signedAt, admissions), (Problems{{"admission-missing", v}}));
}

TEST(SettleTest, JoinOriginFollowsRotationsOfRotations)
{
    // The phone joins (path below), is rotated twice, each rotation signed by
    // the Mac and cosigned or not by the genesis iPad; then the newest key adds a
    // device. The wait, if any, counts from the version where the key's
    // seniority was last reset.
    struct Case {
        const char* name;
        JoinPath joined;
        bool firstCosigned;
        bool secondCosigned;
        double lastAfter; // seconds between the second rotation and the change
        bool waits;
    };
    const double day = 86400;
    const std::vector<Case> cases = {
        {"typed, both cosigned", JoinPath::typed, true, true, 60, false},
        {"scanned long ago, both cosigned", JoinPath::scanned, true, true, 60, false},
        {"typed, first uncosigned, second cosigned, soon", JoinPath::typed, false, true, 60, true},
        {"typed, first uncosigned, second cosigned, three days on", JoinPath::typed, false, true, 3 * day - 60, false},
        {"typed, second uncosigned", JoinPath::typed, true, false, 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPad"}});
        const TestKey& mac = b.firstDevice();
        const TestKey ipad = b.keyOf(b.idAt(1));
        const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", mac, c.joined);
        const Uuid first = b.rotate(phone, mac, c.firstCosigned ? &ipad : nullptr, 4 * day);
        const Uuid second = b.rotate(first, mac, c.secondCosigned ? &ipad : nullptr, 60);
        b.add(RosterEntry::Kind::device, "Watch", b.keyOf(second), JoinPath::typed, c.lastAfter);
        const auto v = b.head().version;
        EXPECT_EQ(settle(b), (c.waits ? Problems{{"applied-before-its-wait", v}} : Problems{}));
    }
}

TEST(SettleTest, DevicesRotatingInTurnKeepTheirGenesisSeniorityOverALongChain)
{
    // Three genesis devices rotate in turn, each rotation signed by the old
    // key and cosigned by the next device (itself a rotated key). Every
    // origin leads back to the genesis through both the cosigner and the
    // replaced key; followed afresh each time, 60 versions would never end.
    ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"},
                            {RosterEntry::Kind::device, "iPad"},
                            {RosterEntry::Kind::device, "iPhone"}});
    Uuid ids[3] = {b.idAt(0), b.idAt(1), b.idAt(2)};
    for (int v = 2; v <= 60; ++v) {
        const std::size_t turn = static_cast<std::size_t>(v) % 3;
        const TestKey& cosigner = b.keyOf(ids[(turn + 1) % 3]);
        ids[turn] = b.rotate(ids[turn], b.keyOf(ids[turn]), &cosigner, 60);
    }
    // The newest key adds a device a minute after its own rotation.
    b.add(RosterEntry::Kind::device, "Watch", b.keyOf(ids[60 % 3]), JoinPath::typed, 60);
    EXPECT_EQ(settle(b), Problems{});

    // One uncosigned rotation midway (version 20) makes that key count as
    // freshly scanned: the first change it signs, two minutes later in
    // version 22, comes before its wait.
    ChainBuilder c(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPad"}});
    Uuid pair[2] = {c.idAt(0), c.idAt(1)};
    for (int v = 2; v <= 40; ++v) {
        const std::size_t turn = static_cast<std::size_t>(v) % 2;
        const TestKey& other = c.keyOf(pair[1 - turn]);
        pair[turn] = c.rotate(pair[turn], c.keyOf(pair[turn]), v == 20 ? nullptr : &other, 60);
    }
    c.add(RosterEntry::Kind::device, "Watch", c.keyOf(pair[0]), JoinPath::typed, 60);
    const Problems problems = settle(c);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().code, "applied-before-its-wait");
    EXPECT_EQ(problems.front().version, 22);
}

namespace {

// The next version `after` makes on top of `before`, judged at `now`.
RosterChain::NextVersionSettle settleNext(const ChainBuilder& before, const ChainBuilder& after, Date now)
{
    return RosterChain::settleNextVersion(before.chain(), after.admissionFields(), after.chain().back(), now, kWait,
                                          before.cosigners());
}

} // namespace

TEST(SettleTest, TheNextVersionIsJudgedAloneAndSaysWhenItPasses)
{
    ChainBuilder b(kStart);
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::scanned); // v2
    const Date waitEnds = b.head().signedAt.adding(static_cast<double>(kWait));
    struct Case {
        const char* name;
        double after; // seconds after v2 that the next version is signed (and judged)
        Problems problems;
        std::optional<Date> passesFrom;
    };
    const std::vector<Case> cases = {
        {"a minute after", 60, {{"applied-before-its-wait", 3}}, waitEnds},
        {"a second before the end", kWait - 1, {{"applied-before-its-wait", 3}}, waitEnds},
        {"at the end", kWait, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChainBuilder next = b;
        next.add(RosterEntry::Kind::device, "iPad", b.keyOf(phone), JoinPath::typed, c.after);
        const auto settle = settleNext(b, next, next.head().signedAt);
        EXPECT_EQ(settle.problems, c.problems);
        EXPECT_EQ(settle.passesFrom, c.passesFrom);
    }

    // Leaving needs no wait.
    ChainBuilder leaving = b;
    leaving.remove(phone, b.keyOf(phone));
    EXPECT_TRUE(settleNext(b, leaving, leaving.head().signedAt).problems.empty());

    // Signed more than two minutes ahead of the clock: it passes two minutes
    // before its signing second.
    ChainBuilder ahead = b;
    ahead.add(RosterEntry::Kind::device, "iPad", b.firstDevice(), JoinPath::typed, 600);
    const auto early = settleNext(b, ahead, b.head().signedAt);
    EXPECT_EQ(early.problems, (Problems{{"signed-in-the-future", 3}}));
    EXPECT_EQ(early.passesFrom, ahead.head().signedAt.adding(-120));
}

TEST(SettleTest, TheNextVersionIsNotHiddenByAnEarlierProblemOfTheSameCode)
{
    ChainBuilder b(kStart);
    const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::scanned); // v2
    b.add(RosterEntry::Kind::device, "iPad", b.keyOf(phone), JoinPath::typed);                          // v3, early
    ChainBuilder next = b;
    next.add(RosterEntry::Kind::device, "TV", b.keyOf(phone), JoinPath::typed);
    EXPECT_EQ(settleNext(b, next, next.head().signedAt).problems, (Problems{{"applied-before-its-wait", 4}}));
}

TEST(SettleTest, TheNextVersionOfARotatedKeyWaitsUnlessASettledDeviceCosigned)
{
    for (const bool cosigned : {false, true}) {
        SCOPED_TRACE(cosigned ? "cosigned by a genesis device" : "not cosigned");
        ChainBuilder b(kStart, {{RosterEntry::Kind::device, "Mac"}, {RosterEntry::Kind::device, "iPad"}});
        const TestKey ipad = b.keyOf(b.idAt(1));
        const Uuid rotated = b.rotate(b.idAt(0), b.firstDevice(), cosigned ? &ipad : nullptr); // v2
        ChainBuilder next = b;
        next.add(RosterEntry::Kind::recovery, "Recovery kit", b.keyOf(rotated), JoinPath::kitMade);
        const auto settle = settleNext(b, next, next.head().signedAt);
        if (cosigned) {
            EXPECT_TRUE(settle.problems.empty());
            EXPECT_EQ(settle.passesFrom, std::nullopt);
        } else {
            EXPECT_EQ(settle.problems, (Problems{{"applied-before-its-wait", 3}}));
            EXPECT_EQ(settle.passesFrom, b.head().signedAt.adding(static_cast<double>(kWait)));
        }
    }
}

} } // namespace

/*
 * Checks when a device's identity record accepts a newer roster chain and what it stores then. A
 * builder makes chains of signed versions, the helper verifies them into a state, and advance
 * compares that state with the record's pin, chain and cancelled holds and with the given time. An
 * accepted chain updates the record, and a refused one must leave it equal to what it was. Copying
 * a builder before adding to it is how the tests get shorter and forked chains with a shared
 * beginning.
 */
#include "VelmoraVault/Identity/IdentityRecord.h"

#include "tests/support/chain/ChainBuilder.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::test::ChainBuilder;
using velmora::test::TestKey;
using Verdict = RosterPin::Verdict;

namespace {

const Date kStart{1'700'000'000};
// In seconds: 3 days of 86400 make 259200.
constexpr double kWait = 259200;

// Belongs to the first device and starts with a default pin and no chain, so the first advance has
// no earlier history to conflict with.
IdentityRecord emptyRecord(const ChainBuilder& b)
{
    return IdentityRecord(b.locator(), b.root().publicKeyDER(), b.idAt(0), EntryKind::device, JoinPath::genesis, false,
                          RosterPin{}, {}, {}, {}, std::nullopt, {}, {}, {}, std::nullopt);
}

// Verifies the chain in its wire form on each call, so the state follows whatever was last added
// to the builder.
RosterState stateOf(const ChainBuilder& b) { return b.verify(b.wire()); }

Verdict advance(IdentityRecord& record, const ChainBuilder& b, Date now)
{
    return record.advance(stateOf(b), b.admissions(), b.cosigners(), now);
}

// Tests give the current time relative to this signing time, because the limit on future versions
// is measured from it.
Date headTime(const ChainBuilder& b) { return b.head().signedAt; }

} // namespace

TEST(IdentityRecordAdvanceTest, AcceptsAndStoresWhatPassesEveryStep)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed);
    auto admissions = b.admissions();
    // An admission that does not check out only narrows what is stored.
    auto forged = admissions.back();
    // Changes the admission after it was made, so it no longer matches what was signed.
    forged.admission.kind = "member";
    admissions.push_back(forged);

    IdentityRecord record = emptyRecord(b);
    const auto state = stateOf(b);
    // The forged admission is passed in with the good ones, and the verdict is still ok.
    const auto verdict = record.advance(state, admissions, b.cosigners(), headTime(b).adding(1));
    EXPECT_EQ(verdict, Verdict::ok(RosterPin{2, state.headHash}));
    EXPECT_EQ(record.pin, (RosterPin{2, state.headHash}));
    EXPECT_EQ(record.chain, b.chain());
    // Equal to the builder's own list, so the forged entry was dropped and the good ones kept.
    EXPECT_EQ(record.admissions, b.admissions());
}

TEST(IdentityRecordAdvanceTest, RefusalsLeaveTheRecordAsItWas)
{
    ChainBuilder b(kStart);
    const TestKey& mac = b.firstDevice();
    b.add(RosterEntry::Kind::device, "iPhone", mac, JoinPath::typed);
    // The place of each copy matters. This one is taken at version 2, so its own version 3 differs
    // from the main chain; the shorter one is taken at version 3, before the main chain reaches
    // version 4.
    ChainBuilder sideways = b;
    b.add(RosterEntry::Kind::device, "iPad", mac, JoinPath::typed);
    sideways.add(RosterEntry::Kind::device, "Elsewhere", mac, JoinPath::typed);
    ChainBuilder shorter = b;
    b.add(RosterEntry::Kind::device, "Studio", mac, JoinPath::typed);

    IdentityRecord accepted = emptyRecord(b);
    ASSERT_TRUE(advance(accepted, b, headTime(b)).isOk());

    // The same record with only a pin (no chain of its own).
    IdentityRecord pinOnly = emptyRecord(b);
    // Index 2 is version 3, the first version at which the sideways chain differs.
    pinOnly.pin = RosterPin::of(b.chain()[2]);

    struct Case {
        const char* name;
        IdentityRecord record;
        const ChainBuilder* theirs;
        // A predicate and not a fixed verdict, because a fork carries a proof of which only one
        // part is checked.
        std::function<bool(const Verdict&)> expected;
    };
    // The sideways chain ends at version 3, below the accepted pin at 4, yet it is reported as a
    // fork and not as regressed. With a bare pin the fork is still found by its hash, but the
    // proof has no version of our own to show.
    const Case cases[] = {
        {"shorter than the pin", accepted, &shorter, [](const Verdict& v) { return v == Verdict::regressed(); }},
        {"differs from my chain", accepted, &sideways,
         [](const Verdict& v) { return v.as<Verdict::Forked>() && v.as<Verdict::Forked>()->proof.version == 3; }},
        {"pinned version hashes differently", pinOnly, &sideways,
         [](const Verdict& v) { return v.as<Verdict::Forked>() && !v.as<Verdict::Forked>()->proof.mine; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IdentityRecord record = c.record;
        // A million seconds is well past the 259200-second wait, so timing cannot be the reason
        // for a refusal.
        EXPECT_TRUE(c.expected(advance(record, *c.theirs, headTime(*c.theirs).adding(1e6))));
        EXPECT_EQ(record, c.record);
    }
}

TEST(IdentityRecordAdvanceTest, CancelledVersionsComingBack)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed);
    b.add(RosterEntry::Kind::device, "iPad", b.firstDevice(), JoinPath::typed);
    const Bytes first = b.chain()[0].roster.hash();
    const Bytes third = b.chain()[2].roster.hash();

    IdentityRecord record = emptyRecord(b);
    // A cancelled hold that names the first version does not block the chain, while one that names
    // a later version does, as the second half shows.
    record.deniedHolds = {first};
    EXPECT_TRUE(advance(record, b, headTime(b)).isOk());

    IdentityRecord denied = emptyRecord(b);
    // The first hash matches no version and must be passed over; the verdict names the one that
    // did match.
    denied.deniedHolds = {Bytes(32, 9), third};
    const IdentityRecord before = denied;
    EXPECT_EQ(advance(denied, b, headTime(b)), Verdict::bringsBackCancelled(third));
    EXPECT_EQ(denied, before);
}

TEST(IdentityRecordAdvanceTest, FutureToleranceAndSettleWaitAtTheirBoundaries)
{
    // Genesis at kStart; the phone joins by a scanned code in version 2 and
    // then changes the list itself in version 3, `gap` seconds later.
    const auto chainWithGap = [](double gap, JoinPath path) {
        // Version 2 is signed 60 seconds after the first, and version 3 follows it by the gap. The
        // wait therefore counts from the phone's joining, not from the start of the chain.
        ChainBuilder b(kStart);
        const Uuid phone = b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), path, 60);
        b.add(RosterEntry::Kind::device, "iPad", b.keyOf(phone), JoinPath::typed, gap);
        return b;
    };
    const ChainBuilder waited = chainWithGap(kWait, JoinPath::scanned);
    const Date head = headTime(waited);

    struct Case {
        const char* name;
        ChainBuilder builder;
        Date now;
        Verdict expected;
    };
    const ChainBuilder early = chainWithGap(kWait - 1, JoinPath::scanned);
    // The limits are inclusive: 120 seconds ahead passes and 120.001 does not, and a wait of
    // 259200 seconds passes where 259199 is too early. In the last row the time lies before the
    // whole chain, so the first version is the one reported.
    const Case cases[] = {
        {"signed exactly 120000 ms ahead", waited, head.adding(-120), Verdict::ok({})},
        {"signed a whole second further ahead", waited, head.adding(-121), Verdict::signedInTheFuture(3)},
        {"one millisecond past the tolerance", waited, head.adding(-120.001), Verdict::signedInTheFuture(3)},
        {"waited exactly 259200 s", waited, head, Verdict::ok({})},
        {"one second short of the wait", early, headTime(early), Verdict::appliedEarly(3)},
        {"typed join needs no wait here", chainWithGap(1, JoinPath::typed), kStart.adding(1e6), Verdict::ok({})},
        {"both problems: the future wins", early, kStart.adding(-1000), Verdict::signedInTheFuture(1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IdentityRecord record = emptyRecord(c.builder);
        const auto got = advance(record, c.builder, c.now);
        // Accepted rows hold an empty pin as a placeholder, so only the outcome is compared for
        // them.
        if (c.expected.isOk()) {
            EXPECT_TRUE(got.isOk());
        } else {
            EXPECT_EQ(got, c.expected);
        }
    }
}

TEST(IdentityRecordAdvanceTest, HeldVersionsThatLandAndLateArrivals)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed);
    b.add(RosterEntry::Kind::device, "iPad", b.firstDevice(), JoinPath::typed);
    const Bytes h1 = b.chain()[0].roster.hash();
    const Bytes h2 = b.chain()[1].roster.hash();
    const Bytes h3 = b.chain()[2].roster.hash();
    const Bytes stranger(32, 7);

    IdentityRecord record = emptyRecord(b);
    record.pendingHold = PendingHold{"hold-1", 1, h1, std::nullopt};
    // The repeated h3 shows that both copies leave the list at once. Only one late arrival is
    // reported per call, so h2 stays behind, and the stranger stays because no version has that
    // hash.
    record.unlanded = {stranger, h3, h2, h3};
    ASSERT_TRUE(advance(record, b, headTime(b)).isOk());
    EXPECT_FALSE(record.pendingHold); // the first version counts as landed too
    EXPECT_EQ(record.lateArrival, h3);
    EXPECT_EQ(record.unlanded, (std::vector<Bytes>{stranger, h2}));

    // Advancing again on the same chain is accepted and reports the next late arrival, h2.
    ASSERT_TRUE(advance(record, b, headTime(b)).isOk());
    EXPECT_EQ(record.lateArrival, h2);
    EXPECT_EQ(record.unlanded, std::vector<Bytes>{stranger});

    IdentityRecord waiting = emptyRecord(b);
    // The hold is for version 4 with a hash the chain does not contain, and the chain ends at
    // version 3, so the hold has to survive.
    waiting.pendingHold = PendingHold{"hold-2", 4, stranger, std::nullopt};
    ASSERT_TRUE(advance(waiting, b, headTime(b)).isOk());
    EXPECT_TRUE(waiting.pendingHold);
    EXPECT_FALSE(waiting.lateArrival);
}

TEST(IdentityRecordAdvanceTest, ForeignPinsAndAdopt)
{
    ChainBuilder b(kStart);
    b.add(RosterEntry::Kind::device, "iPhone", b.firstDevice(), JoinPath::typed);
    // Shorter stops at version 2, sideways has a different version 3, and longer continues the
    // main chain to version 4.
    ChainBuilder shorter = b;
    ChainBuilder sideways = b;
    b.add(RosterEntry::Kind::device, "iPad", b.firstDevice(), JoinPath::typed);
    sideways.add(RosterEntry::Kind::device, "Elsewhere", sideways.firstDevice(), JoinPath::typed);
    ChainBuilder longer = b;
    longer.add(RosterEntry::Kind::device, "Studio", longer.firstDevice(), JoinPath::typed);

    IdentityRecord record = emptyRecord(b);
    const std::string them = "fedcba9876543210";
    const auto state = stateOf(b);
    // No pin exists for this identity yet, so the first state seen is accepted and stored under
    // its name.
    EXPECT_EQ(record.pinForeign(them, state), Verdict::ok(RosterPin{3, state.headHash}));
    EXPECT_EQ(record.foreignPins.at(them), (RosterPin{3, state.headHash}));

    EXPECT_EQ(record.pinForeign(them, stateOf(shorter)), Verdict::regressed());
    EXPECT_TRUE(record.pinForeign(them, stateOf(sideways)).as<Verdict::Forked>());
    // Neither the shorter nor the forked chain moved the stored pin.
    EXPECT_EQ(record.foreignPins.at(them), (RosterPin{3, state.headHash}));

    const auto ahead = stateOf(longer);
    EXPECT_EQ(record.pinForeign(them, ahead), Verdict::ok(RosterPin{4, ahead.headHash}));
    EXPECT_EQ(record.foreignPins.at(them).version, 4);

    // Gives a head at version 2 together with a state of three versions, to show the sources
    // apart: the pin comes from the head and the chain from the state. The pin is taken as given,
    // even though the state is longer.
    record.adopt(shorter.head(), state);
    EXPECT_EQ(record.pin, RosterPin::of(shorter.head()));
    EXPECT_EQ(record.chain, b.chain());
}

} } // namespace

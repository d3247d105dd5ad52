/*
 * Plays whole joins between Mac A, in this process, and Mac B, a child process driven by text
 * commands, over one fake directory. B starts and gives a code; A reviews it and admits; B sees
 * the claim and a choice of word rows; A shows its words; B finishes with a row, and A asks for
 * progress until the version is signed. A's side moves on when admitProgress is called, so a test
 * has to keep asking. The two Macs have separate clocks: moving A's does not move B's.
 */
#include "tests/support/portable/JoiningMacProcess.h"
#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Directory/JoinOffers.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Roster/InMemoryRadio.h"
#include "VelmoraVault/Roster/Proximity.h"
#include "tests/support/directory/FakeJoinOffers.h"
#include "tests/support/directory/FakeMarks.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using nlohmann::json;
using test::MarkWorld;
using test::refusalOf;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeJoinOffers;
using velmora::testing::FakeMarks;

namespace {

constexpr double kDay = 86400;
// Used for a code nobody posted and also for asking about an admission that has already ended.
const std::string kNoDevice =
    "No device is waiting with that code. Check the code on the other screen, or make a new one there.";

// The joining Mac: a child process with its own home, keys and record.
class JoiningMac : public test::JoiningMacProcess {
public:
    JoiningMac(const std::string& base, Date start) : JoiningMacProcess(JOINING_MAC, base, start) {}
};

// Puts one space between words, the form in which a row follows the finish command. No words give
// an empty text.
std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

// Mac A holds the mark; Mac B, a child process, joins it over the fake
// directory. A's radio is in memory: B's beacon is seen there when a test
// sights it.
struct TwoMacs {
    // The order of these members matters. The record needs the world, and the radio refers to the
    // queue. As members are destroyed in reverse, B ends before the fake directory it talks to.
    MarkWorld w;
    IdentityRecord record = w.make();
    SteppedQueue queue;
    InMemoryRadio radio{queue};
    std::optional<JoiningMac> b;
    std::string code;
    FetchedOffer offer;

    // The offer routes must be installed before B is told to start, because starting posts the
    // offer that is then fetched by its code. The radio is set before a review can scan.
    TwoMacs()
    {
        FakeJoinOffers::install(w.fake, w.clock);
        w.identity.useRadio(&radio, &queue);
        // B begins at A's present time; from here on its clock is moved by its own advance
        // command.
        b.emplace(w.fake.baseText(), w.clock.now());
        const json started = b->ask("start");
        code = started.value("code", "");
        offer = w.client.offer(code);
    }

    // Worked out from the offer, which is fetched once in the constructor. A test that makes B
    // start again and replaces just the code still gets the first offer's service here.
    Uuid service() const { return Proximity::serviceUUID(offer.offer.offerID, offer.offer.nonceCommit); }

    // A reads the code with the camera; B's beacon is sighted or not.
    JoinReview reviewScanned(bool sighted)
    {
        // The review waits for the scan to end, so it runs on another thread while this one drives
        // the queue and the radio. Called directly, it would leave nobody to move them.
        auto review = std::async(std::launch::async, [this] { return w.identity.review(code, false); });
        // Each round runs what is queued so the scan can begin, then either sights the beacon or
        // moves the queue's time past the scan length, and runs the queue again to deliver that.
        // The 5 milliseconds are real time.
        while (review.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            queue.runPending();
            if (radio.isScanning(service())) {
                if (sighted)
                    radio.sight(service(), -50);
                else
                    queue.advance(Proximity::scanSeconds);
                queue.runPending();
            }
        }
        // An exception thrown by the review on its thread comes out here.
        return review.get();
    }

    // Asking for the status is how B gets to report the claim. Another stage is recorded as a
    // failure with the whole answer, but the answer is still returned.
    json claimedOnB()
    {
        const json status = b->ask("status");
        EXPECT_EQ(status.value("stage", ""), "claimed") << status.dump();
        return status;
    }

    std::vector<std::string> wordsOnA()
    {
        w.clock.advance(2);
        const AdmitStage stage = w.identity.admitProgress();
        // Another stage gives a null pointer: that is recorded as a failure and an empty list
        // returned, so the pointer is not followed.
        const auto* shown = std::get_if<AdmitStage::ShowWords>(&stage.value);
        EXPECT_TRUE(shown);
        return shown ? shown->words : std::vector<std::string>{};
    }

    // B answers; A follows until the stage is final. B's answer comes back
    // once its own wait is over.
    std::pair<AdmitStage, json> answer(const std::string& row)
    {
        // Sent without waiting for the reply. B's finish does not answer until its join ends or
        // its wait runs out, and A must be asked in the meantime for the new version to be signed.
        b->send("finish " + row);
        const AdmitStage stage = follow([](const AdmitStage& s) {
            return !std::holds_alternative<AdmitStage::ShowWords>(s.value)
                   && !std::holds_alternative<AdmitStage::WaitingForWords>(s.value);
        });
        // The reply is collected here in any case, because the finish command still owes one.
        return {stage, b->receive()};
    }

    // A asks how the admission stands until `done`. B is another process, so
    // how many asks its answer takes depends on how busy the machine is: A's
    // clock moves 2 seconds an ask for the first 40 (well inside every
    // lifetime and expiry), then stands while A goes on asking until `done`,
    // for a minute at the most.
    AdmitStage follow(const std::function<bool(const AdmitStage&)>& done)
    {
        // Real time, not A's clock: that clock stands still after the first asks and could not end
        // the loop.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        AdmitStage stage{AdmitStage::WaitingForWords{}};
        for (int i = 0; std::chrono::steady_clock::now() < giveUp; ++i) {
            // Forty asks of 2 seconds move A's clock by 80 seconds in all.
            if (i < 40) w.clock.advance(2);
            stage = w.identity.admitProgress();
            if (done(stage)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // After a minute without success the last stage is returned and nothing is reported here,
        // so the caller has to check it.
        return stage;
    }

    // Sorted, so the two Macs can be compared as sets whatever order each lists in. Listing is
    // more than a read: it can also bring A's record up to the directory's head.
    std::vector<std::string> listedOnA()
    {
        std::vector<std::string> ids;
        for (const DeviceSummary& device : w.identity.listing().devices) ids.push_back(device.id.lowerText());
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::vector<std::string> listedOnB()
    {
        // An answer without devices becomes an empty list, which then fails the comparison in the
        // test.
        std::vector<std::string> ids = b->ask("listing").value("devices", std::vector<std::string>{});
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

// The row must match as a whole, with its words in the same order.
bool contains(const json& rows, const std::vector<std::string>& row)
{
    for (const json& candidate : rows)
        if (candidate.get<std::vector<std::string>>() == row) return true;
    return false;
}

} // namespace

// The joining Mac runs beside the test: however well it answered, a failure
// status or a signal at its end fails the test that started it, with what it
// wrote.
TEST(Joining, aJoiningMacThatEndsBadlyFailsTheTestThatStartedIt)
{
    MarkWorld w;
    const struct {
        const char* command;
        const char* told;
    } cases[] = {
        {"exit 3", "The joining Mac exited with status 3"},
        {"abort", "The joining Mac was ended by signal 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The child's bad end is reported when b is destroyed, so b lives inside the statement and
        // the failure is caught there. The nonfatal form is needed because the fatal one cannot
        // use locals such as w and c. The last command is sent, not asked, since the process is
        // told to end.
        EXPECT_NONFATAL_FAILURE(
            {
                JoiningMac b(w.fake.baseText(), w.clock.now());
                EXPECT_EQ(b.ask("status").value("stage", ""), "idle");
                b.send(c.command);
            },
            c.told);
    }
}

// The strongest way in: the code is scanned and the beacon heard, so B becomes a device and not a
// member, with no waiting time before it may answer. Its items follow a day later.
TEST(Joining, aScannedNearbyDeviceJoinsAsADeviceAndBothMacsListTheSameTwo)
{
    TwoMacs t;
    ASSERT_FALSE(t.code.empty());
    // B's beacon is on from the moment it offers, before A has read the code.
    EXPECT_TRUE(t.b->ask("advertising " + t.service().lowerText()).value("advertising", false));

    const JoinReview review = t.reviewScanned(true);
    EXPECT_TRUE(review.nearby);
    EXPECT_EQ(review.platform, DeviceWords::Platform::mac);
    EXPECT_EQ(review.answersFrom, std::nullopt);
    EXPECT_EQ(review.itemsAt, t.w.clock.now().adding(kDay));
    t.w.identity.admit(review, false);

    const json claimed = t.claimedOnB();
    EXPECT_EQ(claimed.value("locator", ""), t.record.locator);
    ASSERT_EQ(claimed["rows"].size(), 3u);
    // B is shown three rows of six words, and one of them must be the row A shows.
    for (const json& row : claimed["rows"]) EXPECT_EQ(row.size(), 6u);

    const std::vector<std::string> words = t.wordsOnA();
    EXPECT_TRUE(contains(claimed["rows"], words));
    const auto [stage, finished] = t.answer(joined(words));
    ASSERT_TRUE(std::holds_alternative<AdmitStage::Added>(stage.value)) << finished.dump();
    EXPECT_EQ(finished.value("stage", ""), "admitted") << finished.dump();
    // The fallback is the opposite of what is expected, so an answer without the field fails too.
    // The other fallbacks in these tests work the same way.
    EXPECT_FALSE(finished.value("typed", true));

    const json onB = t.b->ask("record");
    EXPECT_EQ(onB.value("locator", ""), t.record.locator);
    EXPECT_EQ(onB.value("kind", ""), "device");
    EXPECT_EQ(onB.value("joined_via", ""), "scanned");
    // IdentityRecord::load reads A's record, as B keeps its own in another process. B's pin, A's
    // pin and the directory's head must be the same version.
    EXPECT_EQ(onB.value("pin_version", 0), IdentityRecord::load()->pin.version);
    EXPECT_EQ(onB.value("pin_version", 0), t.w.head().version);
    EXPECT_FALSE(t.b->ask("advertising " + t.service().lowerText()).value("advertising", true));

    const std::vector<std::string> onA = t.listedOnA();
    EXPECT_EQ(onA.size(), 2u);
    EXPECT_EQ(onA, t.listedOnB());
    // The directory keeps what the joining Mac stated and its device key.
    const std::string joinedID = onB.value("entry_id", "");
    // The evidence is fetched for its side effect of failing: it counts as kept if the call does
    // not throw.
    EXPECT_NO_THROW((void)t.w.client.evidence(t.record.locator, *Uuid::parse(joinedID)));
    bool keyPublished = false;
    // Searched by id, because the directory may hold keys of other entries under the same locator.
    for (const SignedDeviceKey& key : t.w.client.deviceKeys(t.record.locator))
        keyPublished = keyPublished || key.key.id.lowerText() == joinedID;
    EXPECT_TRUE(keyPublished);
}

// Both ways end in a member entry. A typed code counts as nearby but may answer only a day later,
// while a scanned code whose beacon is not heard is not nearby. The record keeps the way in, typed
// or scanned.
TEST(Joining, aTypedOrUnheardCodeJoinsAsAMember)
{
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "unheard");
        TwoMacs t;
        const JoinReview review = typed ? t.w.identity.review(t.code, true) : t.reviewScanned(false);
        EXPECT_TRUE(review.nearby == typed);
        if (typed) {
            EXPECT_EQ(review.answersFrom, t.w.clock.now().adding(kDay));
        }
        t.w.identity.admit(review, false);
        (void)t.claimedOnB();
        const auto [stage, finished] = t.answer(joined(t.wordsOnA()));
        EXPECT_TRUE(std::holds_alternative<AdmitStage::Added>(stage.value));
        EXPECT_EQ(finished.value("stage", ""), "admitted");
        EXPECT_EQ(finished.value("typed", !typed), typed);
        const json onB = t.b->ask("record");
        EXPECT_EQ(onB.value("kind", ""), "member");
        EXPECT_EQ(onB.value("joined_via", ""), typed ? "typed" : "scanned");
    }
}

TEST(Joining, aWrongRowDeclinesDeletesTheJoiningKeyAndShowsAMismatch)
{
    TwoMacs t;
    t.w.identity.admit(t.w.identity.review(t.code, true), false);
    const json claimed = t.claimedOnB();
    const std::vector<std::string> words = t.wordsOnA();
    std::vector<std::string> wrong;
    // Takes the last row that is not A's; with three rows there are two such.
    for (const json& row : claimed["rows"])
        if (row.get<std::vector<std::string>>() != words) wrong = row.get<std::vector<std::string>>();
    const auto [stage, finished] = t.answer(joined(wrong));
    EXPECT_EQ(finished.value("stage", ""), "declined");
    // The mismatch is told once. The next ask finds no admission any more.
    EXPECT_EQ(stage, AdmitStage{AdmitStage::Mismatch{}});
    // Declining must leave B as it was before joining: no key, no record and no beacon.
    EXPECT_FALSE(t.b->ask("key").value("exists", true));
    EXPECT_TRUE(t.b->ask("record").is_null());
    EXPECT_FALSE(t.b->ask("advertising " + t.service().lowerText()).value("advertising", true));
    // The admission is over on A.
    EXPECT_EQ(t.w.identity.admitProgress(), AdmitStage{AdmitStage::Failed{kNoDevice}});
}

TEST(Joining, anExpiredOfferEndsTheJoinAndStopsTheBeacon)
{
    TwoMacs t;
    // The offer is ended at the directory and not by moving a clock, so B learns of it when it
    // next asks for its status.
    FakeJoinOffers::expire(t.w.fake, t.offer.offer.offerID);
    const json status = t.b->ask("status");
    EXPECT_EQ(status.value("stage", ""), "failed");
    EXPECT_EQ(status.value("sentence", ""), "This code ran out. Make a new code.");
    EXPECT_FALSE(t.b->ask("advertising " + t.service().lowerText()).value("advertising", true));
}

TEST(Joining, aMistypedCodeIsRefusedAndTheEarlierReviewStays)
{
    TwoMacs t;
    const JoinReview review = t.w.identity.review(t.code, true);
    // The failed review must not replace the one held before, or the admit that follows would be
    // refused as having no waiting device.
    EXPECT_EQ(refusalOf([&] { (void)t.w.identity.review("zzzz-zzzz", true); }), kNoDevice);
    EXPECT_NO_THROW(t.w.identity.admit(review, false));
    EXPECT_EQ(t.claimedOnB().value("locator", ""), t.record.locator);
}

TEST(Joining, anOfferGoneWhileFollowingTheClaimerIsTaken)
{
    TwoMacs t;
    t.w.identity.admit(t.w.identity.review(t.code, true), false);
    // Scripted after the admit, so the claim itself goes through and the first thing to meet the
    // 410 is A's question about the claimer.
    t.w.fake.script("GET", "/api/join/offers/" + t.offer.offer.offerID + "/claimer",
                    FakeDirectory::Reply::json(410, {{"error", "gone"}, {"code", "offer-gone"}}));
    t.w.clock.advance(2);
    // Taken is a final stage and is given once; the second ask finds nothing to follow.
    EXPECT_EQ(t.w.identity.admitProgress(), AdmitStage{AdmitStage::Taken{}});
    EXPECT_EQ(t.w.identity.admitProgress(), AdmitStage{AdmitStage::Failed{kNoDevice}});
}

// The directory may accept a version but hold it back. A then reports the device as added, yet its
// record must stay pinned to the version that is really on the list.
TEST(Joining, aHeldVersionIsAddedWithoutPinningTheRecordToIt)
{
    TwoMacs t;
    t.w.identity.admit(t.w.identity.review(t.code, true), false);
    (void)t.claimedOnB();
    const std::vector<std::string> words = t.wordsOnA();
    const RosterPin before = IdentityRecord::load()->pin;
    // Set before B answers, because A publishes while it is being followed and the hold applies to
    // the next publish.
    FakeMarks::holdNextPublish(t.w.fake, "new_device", t.w.clock.now().adding(2 * kDay));
    t.b->send("finish " + joined(words));
    // Waits for Added alone, so another final stage would keep this asking until the minute is
    // over.
    const AdmitStage stage =
        t.follow([](const AdmitStage& s) { return std::holds_alternative<AdmitStage::Added>(s.value); });
    EXPECT_TRUE(std::holds_alternative<AdmitStage::Added>(stage.value));
    // Had the record been pinned to the held version, it would be ahead of the list the directory
    // serves. The listing below must pass without an alarm.
    EXPECT_EQ(IdentityRecord::load()->pin, before);
    (void)t.w.identity.listing();
    EXPECT_FALSE(t.w.identity.alarm());
    // B waited in vain: the version is held, not on the list.
    EXPECT_EQ(t.b->receive().value("stage", ""), "failed");
}

TEST(Joining, anAcceptedJoinWaitsAgainWithoutAnsweringTwice)
{
    TwoMacs t;
    t.w.identity.admit(t.w.identity.review(t.code, true), false);
    (void)t.claimedOnB();
    const std::vector<std::string> words = t.wordsOnA();

    // A is slow: B's wait runs out first.
    const json first = t.b->ask("finish " + joined(words));
    EXPECT_EQ(first.value("sentence", ""), "Your other device has not added this one yet. Keep both screens open.");
    // The join is still open after the wait ran out, so the beacon has to stay on.
    EXPECT_TRUE(t.b->ask("advertising " + t.service().lowerText()).value("advertising", false));

    // Past the two minutes of A's first prompt, a new prompt signs.
    t.w.clock.advance(300);
    t.w.clock.advance(2);
    // One ask is enough, because B's answer is already at the directory.
    EXPECT_TRUE(std::holds_alternative<AdmitStage::Added>(t.w.identity.admitProgress().value));
    const json second = t.b->ask("finish " + joined(words));
    EXPECT_EQ(second.value("stage", ""), "admitted") << second.dump();
    // B finished twice with the same row, but its answer was posted once; the second finish just
    // waits for the admission.
    EXPECT_EQ(t.w.fake.requestsTo("/api/join/offers/" + t.offer.offer.offerID + "/accept").size(), 1u);
    EXPECT_FALSE(t.b->ask("advertising " + t.service().lowerText()).value("advertising", true));
    EXPECT_EQ(t.b->ask("record").value("joined_via", ""), "typed");
}

TEST(Joining, theReviewReadsTheOffersPlatformPresenceAndCheckConservatively)
{
    // The offer as B posted it, served with other texts; the review reads it
    // without checking its signature (admitting does that).
    TwoMacs t;
    // The bundle as B posted it is the base for every row, so each served offer differs from a
    // real one just in the fields changed below.
    const json posted = FakeJoinOffers::offer(t.w.fake, t.offer.offer.offerID)["bundle"];
    struct Case {
        const char* platform;
        const char* presence;
        const char* appleCheck;
        bool unreachableStatement;
        DeviceWords::Platform wantPlatform;
        DeviceWords::Presence wantPresence;
        JoinReview::AppleCheck wantCheck;
    };
    // Unknown words fall to a cautious value: "toaster" and "kit" read as an iPhone, and "face" as
    // no presence. A pending check is split by the statement: "unreachable" gives unreachable, and
    // "sent" gives notSent.
    const Case cases[] = {
        {"ipad", "user_presence", "confirmed", false, DeviceWords::Platform::ipad, DeviceWords::Presence::userPresence,
         JoinReview::AppleCheck::passed},
        {"toaster", "face", "refused", false, DeviceWords::Platform::iphone, DeviceWords::Presence::none,
         JoinReview::AppleCheck::failed},
        {"kit", "biometry_current_set", "pending", true, DeviceWords::Platform::iphone,
         DeviceWords::Presence::biometryCurrentSet, JoinReview::AppleCheck::unreachable},
        {"browser", "none", "pending", false, DeviceWords::Platform::browser, DeviceWords::Presence::none,
         JoinReview::AppleCheck::notSent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.presence + " " + c.appleCheck);
        // A fresh copy per row, so one row's changes do not reach the next.
        json served = posted;
        served["offer"]["platform"] = c.platform;
        served["offer"]["presence"] = c.presence;
        served["statement"]["attestation_status"] = c.unreachableStatement ? "unreachable" : "sent";
        served["posted_at"] = "2026-12-12T10:00:00.000Z";
        served["expires_at"] = "2026-12-12T10:10:00.000Z";
        served["apple_check"] = c.appleCheck;
        t.w.fake.script("GET", "/api/join/offers/by-pairing/" + t.code, FakeDirectory::Reply::json(200, served));
        const JoinReview review = t.w.identity.review(t.code, true);
        EXPECT_EQ(review.platform, c.wantPlatform);
        EXPECT_EQ(review.presence, c.wantPresence);
        EXPECT_EQ(review.appleCheck, c.wantCheck);
    }
}

TEST(Joining, aMacWithALiveMarkKeepsItsKeyWhenAskedToJoin)
{
    MarkWorld w;
    w.make();
    FakeJoinOffers::install(w.fake, w.clock);
    // Read before the attempt, so the comparison shows that joining did not replace the key of a
    // live mark.
    const Bytes key = IdentityKey::load().publicKeyDER();
    EXPECT_THROW((void)w.identity.startJoining(), IdentityKey::Failure);
    EXPECT_EQ(IdentityKey::load().publicKeyDER(), key);
    EXPECT_TRUE(w.identity.hasDeviceList());
    // The refusal comes before anything is posted to the directory.
    EXPECT_TRUE(w.fake.requestsTo("/api/join/offers").empty());
}

namespace {

// Reads what the memory storage holds; every write fails.
class UnwritableRecord final : public RecordStorage::Backend {
public:
    // The backend given must not be null, as reads go straight to it. It is shared, so it stays
    // usable when the test puts it back.
    explicit UnwritableRecord(std::shared_ptr<RecordStorage::Backend> readFrom) : m_readFrom(std::move(readFrom)) {}
    std::optional<Bytes> read() override { return m_readFrom->read(); }
    void write(const Bytes&) override { throw Error("The disk is full."); }
    void remove() override { throw Error("The disk is full."); }

private:
    std::shared_ptr<RecordStorage::Backend> m_readFrom;
};

} // namespace

TEST(Joining, aVersionTheDirectoryTookIsAddedEvenWhenTheRecordCannotBeSaved)
{
    TwoMacs t;
    t.w.identity.admit(t.w.identity.review(t.code, true), false);
    (void)t.claimedOnB();
    const std::vector<std::string> words = t.wordsOnA();
    const RosterPin before = IdentityRecord::load()->pin;
    // Swapped in before B answers, so the save after A's publish is the one that fails. Until then
    // the record is written normally.
    RecordStorage::shared().setCurrent(std::make_shared<UnwritableRecord>(t.w.world.record));
    const auto [stage, finished] = t.answer(joined(words));
    // Put back before the checks, because the storage is shared by the whole process and the
    // listing below has to write to it.
    RecordStorage::shared().setCurrent(t.w.world.record);
    EXPECT_TRUE(std::holds_alternative<AdmitStage::Added>(stage.value));
    EXPECT_EQ(finished.value("stage", ""), "admitted");
    // The directory has the new version, but the record still names the old one. Being behind in
    // this way must not raise an alarm.
    EXPECT_EQ(IdentityRecord::load()->pin, before);

    // The next listing settles the record on the new head.
    (void)t.w.identity.listing();
    EXPECT_FALSE(t.w.identity.alarm());
    EXPECT_EQ(IdentityRecord::load()->pin.version, t.w.head().version);
}

// A Mac whose key was just replaced counts as newly added: it cannot admit a
// device until its three days are over, and the other device is not claimed
// meanwhile. Afterwards the admission goes through without an alarm.
TEST(Joining, aMacWhoseKeyWasJustReplacedAdmitsOnlyOnceItsThreeDaysAreOver)
{
    TwoMacs t;
    t.w.clock.advance(90);
    const ReplaceOutcome outcome = t.w.identity.replaceKey();
    // Counted from the moment of the replacement: 3 times 86,400 is 259,200 seconds.
    const Date until = t.w.clock.now().adding(3 * kDay);
    EXPECT_EQ(outcome, ReplaceOutcome{ReplaceOutcome::SettlesAsNew{until}});

    // One second before, the joining Mac shows a fresh code.
    t.w.clock.set(until.adding(-1));
    (void)t.b->ask("advance " + std::to_string(until.adding(-1).secondsSince(test::kMarkWorldStart)));
    // B's clock was moved along with A's, and it starts again to post a new offer. Just the code
    // is replaced here, so t.offer still describes the first one.
    t.code = t.b->ask("start").value("code", "");
    const JoinReview early = t.w.identity.review(t.code, true);
    EXPECT_EQ(refusalOf([&] { t.w.identity.admit(early, false); }),
              "This Mac counts as newly added, so it can make this change from today at 10:01 AM UTC.");
    // The refused admit must not have claimed B's offer, so B is still waiting with its code.
    EXPECT_EQ(t.b->ask("status").value("stage", ""), "offering");
    (void)t.w.identity.listing();
    EXPECT_FALSE(t.w.identity.alarm());

    // Three days on, it shows another.
    t.w.clock.set(until);
    (void)t.b->ask("advance 1");
    // B's clock is moved by the one second that was missing, matching A's, and another code is
    // made for the admission that now succeeds.
    t.code = t.b->ask("start").value("code", "");
    t.w.identity.admit(t.w.identity.review(t.code, true), false);
    (void)t.claimedOnB();
    const auto [stage, finished] = t.answer(joined(t.wordsOnA()));
    ASSERT_TRUE(std::holds_alternative<AdmitStage::Added>(stage.value)) << finished.dump();
    EXPECT_EQ(finished.value("stage", ""), "admitted") << finished.dump();
    // The replaced key did not add an entry: A and the newly joined Mac make two.
    EXPECT_EQ(t.listedOnA().size(), 2u);
    EXPECT_FALSE(t.w.identity.alarm());
}

} } // namespace

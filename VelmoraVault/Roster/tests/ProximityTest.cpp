/*
 * Proves that a scanner and a beacon built from the same offer id and commitment find each other,
 * and that a scan answers its future once. Both sides derive one service UUID from the pair;
 * nearby() starts a scan, and a strong enough sighting of that UUID, the time-out, an unusable
 * radio or the end of the scanner settles the answer. Most tests step the queue by hand, so
 * pending work must be run before a result is looked at. One test uses a queue that runs tasks at
 * once, to race two threads.
 */
#include "VelmoraVault/Roster/InMemoryRadio.h"
#include "VelmoraVault/Roster/Proximity.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

const std::string offerID = "3f2a9c4e-7b1d-4e8a-9c0f-5d6e7f8a9b0c";
const std::string commit = "q2Xk7yJ0pLmN4oP9rS8tU1vW6xY3zA5bC0dE7fG2hI4";

// Polls with a zero wait, so an unanswered future never blocks a test. Call it before get(), which
// leaves the future without a state to ask.
bool ready(const std::future<bool>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

TEST(ProximityUUID, IsTheTaggedDigestWithVersionAndVariantSet)
{
    const Bytes digest = sha256("velmora/proximity/v1\n" + offerID + "\n" + commit);
    Bytes expected(digest.begin(), digest.begin() + 16);
    // Byte 6 keeps its low half and gets 4 as its high half, so 0xAB becomes 0x4B. Byte 8 keeps
    // its low six bits under the top bits 10, so 0xFF becomes 0xBF.
    expected[6] = static_cast<std::uint8_t>((expected[6] & 0x0F) | 0x40);
    expected[8] = static_cast<std::uint8_t>((expected[8] & 0x3F) | 0x80);
    const Uuid uuid = Proximity::serviceUUID(offerID, commit);
    EXPECT_EQ(hexString(uuid.bytes.data(), uuid.bytes.size()), hexString(expected));
}

TEST(ProximityUUID, AlwaysVersionFourVariantTen)
{
    for (int i = 0; i < 200; ++i) {
        const std::string text = Proximity::serviceUUID(Uuid::random().lowerText(), std::to_string(i)).lowerText();
        SCOPED_TRACE(text);
        // In the hyphenated text, position 14 opens the third group (8 + 1 + 4 + 1) and holds the
        // version; position 19 opens the fourth and holds the variant, where the top bits 10 allow
        // just 8, 9, a or b.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    }
}

TEST(ProximityUUID, OfferIdCaseIsIgnoredCommitmentCaseIsNot)
{
    std::string upperID = offerID;
    for (char& c : upperID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string otherCommit = commit;
    // The commitment starts with a lower-case q, so this changes nothing but the case of one
    // letter.
    otherCommit[0] = 'Q';
    EXPECT_EQ(Proximity::serviceUUID(upperID, commit), Proximity::serviceUUID(offerID, commit));
    EXPECT_NE(Proximity::serviceUUID(offerID, otherCommit), Proximity::serviceUUID(offerID, commit));
}

// Member order matters: the radio and the scanner are built on the queue, so it comes first, and
// on destruction the scanner goes while both others still exist.
struct ScanRig {
    SteppedQueue queue;
    InMemoryRadio radio{queue};
    ProximityScanner scanner{offerID, commit, radio, queue};
};

TEST(ProximityScanner, SignalThresholdAndTheUnavailableValue)
{
    struct Case {
        int rssi;
        bool nearby;
    };
    // -75 is the weakest reading that counts. 127 is above that threshold as a plain number, yet
    // must be treated as no reading, so a comparison with -75 alone is not enough.
    const Case cases[] = {{-75, true}, {-76, false}, {-40, true}, {127, false}, {-120, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rssi);
        ScanRig rig;
        auto answer = rig.scanner.nearby();
        rig.queue.runPending();
        ASSERT_TRUE(rig.radio.isScanning(rig.scanner.uuid()));
        rig.radio.sight(rig.scanner.uuid(), c.rssi);
        rig.queue.runPending();
        if (c.nearby) {
            ASSERT_TRUE(ready(answer));
            EXPECT_TRUE(answer.get());
            EXPECT_FALSE(rig.radio.isScanning(rig.scanner.uuid()));
        } else {
            // A weak or missing reading lets the scan go on until its time.
            EXPECT_FALSE(ready(answer));
            EXPECT_TRUE(rig.radio.isScanning(rig.scanner.uuid()));
            rig.queue.advance(12);
            ASSERT_TRUE(ready(answer));
            EXPECT_FALSE(answer.get());
        }
    }
}

TEST(ProximityScanner, OtherServicesDoNotCount)
{
    ScanRig rig;
    auto answer = rig.scanner.nearby();
    rig.queue.runPending();
    // The offer id is the same and -30 is a strong signal, so the different commitment is the one
    // thing that keeps this sighting from counting.
    rig.radio.sight(Proximity::serviceUUID(offerID, "another commitment"), -30);
    rig.queue.runPending();
    EXPECT_FALSE(ready(answer));
}

TEST(ProximityScanner, TimesOutAfterTwelveSecondsOfQueueTime)
{
    ScanRig rig;
    auto answer = rig.scanner.nearby();
    rig.queue.advance(11.999);
    EXPECT_FALSE(ready(answer));
    rig.queue.advance(0.001);
    ASSERT_TRUE(ready(answer));
    EXPECT_FALSE(answer.get());
    EXPECT_FALSE(rig.radio.isScanning(rig.scanner.uuid()));
}

TEST(ProximityScanner, UnusableRadioAnswersFalseAtOnce)
{
    for (const RadioState state : {RadioState::poweredOff, RadioState::unauthorized, RadioState::unsupported}) {
        SCOPED_TRACE(static_cast<int>(state));
        SteppedQueue queue;
        InMemoryRadio radio(queue, state);
        ProximityScanner scanner(offerID, commit, radio, queue);
        auto answer = scanner.nearby();
        queue.runPending();
        ASSERT_TRUE(ready(answer));
        EXPECT_FALSE(answer.get());
        // The clock has not moved and no timed task is left armed, so the answer came from the
        // radio state and not from a time-out.
        EXPECT_EQ(queue.now(), 0);
        EXPECT_EQ(queue.armed(), 0u);
    }
}

TEST(ProximityScanner, UnknownStateWaitsThenScansWhenPoweredOn)
{
    SteppedQueue queue;
    InMemoryRadio radio(queue, RadioState::unknown);
    ProximityScanner scanner(offerID, commit, radio, queue);
    auto answer = scanner.nearby();
    // Unlike the three states in the test above, unknown may still turn into poweredOn, so the
    // scan has to stay pending instead of answering false.
    queue.advance(3);
    EXPECT_FALSE(ready(answer));
    EXPECT_FALSE(radio.isScanning(scanner.uuid()));
    radio.setState(RadioState::poweredOn);
    queue.runPending();
    EXPECT_TRUE(radio.isScanning(scanner.uuid()));
    radio.sight(scanner.uuid(), -60);
    queue.runPending();
    ASSERT_TRUE(ready(answer));
    EXPECT_TRUE(answer.get());
}

TEST(ProximityScanner, SightingAndTimeOutTogetherAnswerOnceWithTheFirst)
{
    ScanRig rig;
    auto answer = rig.scanner.nearby(5);
    rig.queue.runPending();
    // The sighting is queued; the time-out comes due before it runs.
    rig.radio.sight(rig.scanner.uuid(), -50);
    rig.queue.advance(5);
    ASSERT_TRUE(ready(answer));
    EXPECT_TRUE(answer.get()); // the sighting was queued first
    rig.queue.advance(20);     // nothing left to answer, nothing thrown
}

TEST(ProximityScanner, QuickSuccessDoesNotEndTheNextScanEarly)
{
    ScanRig rig;
    auto first = rig.scanner.nearby();
    rig.queue.runPending();
    rig.radio.sight(rig.scanner.uuid(), -50);
    rig.queue.advance(1);
    ASSERT_TRUE(ready(first));
    EXPECT_TRUE(first.get());
    // A time-out left armed from the first scan would come due at t = 12 and end the second one,
    // which runs from t = 2 to t = 14.
    EXPECT_EQ(rig.queue.armed(), 0u); // the first scan's time-out is gone

    rig.queue.advance(1); // t = 2
    auto second = rig.scanner.nearby();
    rig.queue.advance(11); // t = 13: past the first scan's twelve seconds
    EXPECT_FALSE(ready(second));
    EXPECT_TRUE(rig.radio.isScanning(rig.scanner.uuid()));
    rig.radio.sight(rig.scanner.uuid(), -70);
    rig.queue.runPending();
    ASSERT_TRUE(ready(second));
    EXPECT_TRUE(second.get());
    EXPECT_EQ(rig.radio.centralsMade(), 2);
}

TEST(ProximityScanner, SecondScanTimesOutOnItsOwnClock)
{
    ScanRig rig;
    auto first = rig.scanner.nearby();
    rig.queue.runPending();
    rig.radio.sight(rig.scanner.uuid(), -50);
    rig.queue.runPending();
    EXPECT_TRUE(first.get());
    rig.queue.advance(2);
    auto second = rig.scanner.nearby();
    // The second scan began at t = 2, so t = 13.5 is still inside its twelve seconds and t = 14
    // ends it.
    rig.queue.advance(11.5);
    EXPECT_FALSE(ready(second));
    rig.queue.advance(0.5);
    ASSERT_TRUE(ready(second));
    EXPECT_FALSE(second.get());
}

TEST(ProximityScanner, DroppingTheScannerAnswersAPendingScanFalse)
{
    SteppedQueue queue;
    InMemoryRadio radio(queue);
    // Declared outside the block so that the future outlives the scanner whose destruction has to
    // answer it.
    std::future<bool> answer;
    {
        ProximityScanner scanner(offerID, commit, radio, queue);
        answer = scanner.nearby();
        queue.runPending();
    }
    ASSERT_TRUE(ready(answer));
    EXPECT_FALSE(answer.get());
    queue.advance(20); // the late time-out finds no scanner
}

// Runs posted tasks at once on the posting thread and keeps timed ones for
// the test to fire from any thread.
class ImmediateQueue final : public ProximityQueue {
public:
    // The lock is not held while the task runs, so a task may itself call after or cancel; with
    // the non-recursive mutex held, that would deadlock.
    void post(std::function<void()> task) override { task(); }
    Token after(double, std::function<void()> task) override
    {
        std::lock_guard guard(m_lock);
        // The delay is ignored. Tokens start at 1 because the counter goes up before use.
        m_timed[++m_next] = std::move(task);
        return m_next;
    }
    void cancel(Token token) override
    {
        std::lock_guard guard(m_lock);
        // Erasing a token that take() has already removed does nothing, so a late cancel is
        // harmless but can't stop the task either.
        m_timed.erase(token);
    }
    // The armed task itself, as a racing timer would run it after the queue
    // had already taken it off.
    std::function<void()> take()
    {
        std::lock_guard guard(m_lock);
        if (m_timed.empty()) return {};
        auto task = std::move(m_timed.begin()->second);
        m_timed.erase(m_timed.begin());
        return task;
    }

private:
    std::mutex m_lock;
    Token m_next = 0;
    std::map<Token, std::function<void()>> m_timed;
};

TEST(ProximityScanner, RacingSightingAndTimeOutResumeOnce)
{
    // How the two threads interleave differs from run to run, so many rounds are needed to hit
    // both orders.
    for (int round = 0; round < 200; ++round) {
        ImmediateQueue queue;
        InMemoryRadio radio(queue);
        ProximityScanner scanner(offerID, commit, radio, queue);
        auto answer = scanner.nearby();
        auto timeOut = queue.take();
        ASSERT_TRUE(timeOut);
        // The thread holds timeOut by reference, so it is joined before anything in this round
        // goes out of scope.
        std::thread timer([&] { timeOut(); });
        radio.sight(scanner.uuid(), -50);
        timer.join();
        ASSERT_TRUE(ready(answer));
        answer.get(); // either answer; a second resume would have thrown
    }
}

TEST(ProximityBeacon, AdvertisesOnlyOncePoweredOn)
{
    SteppedQueue queue;
    InMemoryRadio radio(queue, RadioState::poweredOff);
    ProximityBeacon beacon(offerID, commit, radio);
    EXPECT_EQ(beacon.uuid(), Proximity::serviceUUID(offerID, commit));
    beacon.start();
    queue.runPending();
    EXPECT_FALSE(radio.isAdvertising(beacon.uuid()));
    radio.setState(RadioState::poweredOn);
    queue.runPending();
    EXPECT_TRUE(radio.isAdvertising(beacon.uuid()));
    beacon.stop();
    EXPECT_FALSE(beacon.isStarted());
    EXPECT_FALSE(radio.isAdvertising(beacon.uuid()));
}

TEST(ProximityBeacon, StopBeforePoweredOnOnlyDropsTheManager)
{
    SteppedQueue queue;
    InMemoryRadio radio(queue, RadioState::unknown);
    ProximityBeacon beacon(offerID, commit, radio);
    beacon.start();
    // Stopping has to cancel the wait for power as well: the later switch to poweredOn must not
    // start the advertising.
    beacon.stop();
    EXPECT_FALSE(beacon.isStarted());
    radio.setState(RadioState::poweredOn);
    queue.runPending();
    EXPECT_FALSE(radio.isAdvertising(beacon.uuid()));
}

TEST(ProximityBeacon, BeaconAndScannerOfTheSameOfferMeet)
{
    SteppedQueue queue;
    InMemoryRadio radio(queue);
    ProximityBeacon beacon(offerID, commit, radio);
    ProximityScanner scanner(offerID, commit, radio, queue);
    beacon.start();
    auto answer = scanner.nearby();
    queue.runPending();
    // The beacon's advertisement is looked up by the scanner's UUID, which shows that both sides
    // derived the same one.
    ASSERT_TRUE(radio.isAdvertising(scanner.uuid()));
    radio.sight(beacon.uuid(), -65);
    queue.runPending();
    ASSERT_TRUE(ready(answer));
    EXPECT_TRUE(answer.get());
}

} } // namespace
} // namespace velmora

/*
 * Checks the pairing logic without widgets or real waiting: cleaning a typed code, the steps of
 * adding a device, the countdown text, the two polling loops and the choice of a word row. The
 * polling tests pass scripted answers through lambdas and a sleeper that returns at once. Lambda
 * and sleeper append to the same event list, so a single comparison proves both the number of
 * calls and their order relative to the waits. Stop tokens are triggered at chosen points to show
 * what a poll does with an answer or a wait that comes too late.
 */
#include "Velmora/Devices/PairingSteps.h"

#include "VelmoraVault/Directory/Sleeper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Step = AddDeviceSteps::Step;

namespace {

// Records calls and waits in one timeline, so the order of a poll shows.
struct Timeline final : Sleeper {
    std::vector<std::string> events;
    // Not owned, and null means the wait never triggers a stop; when set, the source must outlive
    // the poll.
    std::stop_source* stopAfterWait = nullptr;
    bool sleep(double seconds, std::stop_token stop) override
    {
        // A wait refused because of an earlier stop leaves no entry, so each "wait" in the list is
        // one that really began.
        if (stop.stop_requested()) return false;
        events.push_back("wait " + std::to_string(static_cast<int>(seconds)));
        // The stop arrives during the wait, yet the wait still reports success. A poll that
        // trusted only the return value would ask once more, so it has to look at the token too.
        if (stopAfterWait) stopAfterWait->request_stop();
        return true;
    }
};

} // namespace

TEST(PairingCode, CleaningAndLookForIt)
{
    struct Case {
        QString typed;
        QString cleaned;
        bool enabled;
    };
    // Cleaning lowers the case and drops spaces, dashes and letters outside a to f, such as "xz".
    // Look-up needs exactly 16 digits: 15 are too few, and 17 are kept whole and refused, not cut
    // to fit.
    const std::vector<Case> cases{
        {"9AEC 2EC9-588B BB27 xz", "9aec2ec9588bbb27", true},
        // Full-width digits and letters count as their ASCII forms.
        {QString::fromUtf8("９ＡＥＣ２ＥＣ９５８８ｂｂｂ２７"), "9aec2ec9588bbb27", true},
        {"9aec2ec9588bbb2", "9aec2ec9588bbb2", false},
        {"9aec2ec9588bbb27a", "9aec2ec9588bbb27a", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanPairingCode(c.typed), c.cleaned) << c.typed.toStdString();
        EXPECT_EQ(canLookUp(c.typed, false), c.enabled) << c.typed.toStdString();
    }
    EXPECT_FALSE(canLookUp("9aec2ec9588bbb27", true)) << "a busy model";
}

TEST(AddDeviceSteps, WalkThroughTheChoiceAndTheCallWarning)
{
    AddDeviceSteps quiet;
    quiet.appeared(false, false);
    EXPECT_EQ(quiet.step(), Step::choose);
    EXPECT_EQ(quiet.trailingTitle(), "Close");
    EXPECT_FALSE(quiet.typed(false, false, false)) << "a scanned code, no call";
    // Each of the three flags is enough by itself to make the code count as typed.
    EXPECT_TRUE(quiet.typed(true, false, false));
    EXPECT_TRUE(quiet.typed(false, true, false));
    EXPECT_TRUE(quiet.typed(false, false, true));
    quiet.chooseWatch();
    EXPECT_EQ(quiet.step(), Step::watch);
    EXPECT_EQ(quiet.trailingTitle(), "Cancel");
    quiet.back();
    EXPECT_EQ(quiet.trailingTitle(), "Close");
    quiet.chooseTyping();
    EXPECT_EQ(quiet.step(), Step::typing);

    AddDeviceSteps onCall;
    onCall.appeared(true, false);
    EXPECT_EQ(onCall.step(), Step::callWarning);
    EXPECT_EQ(onCall.trailingTitle(), "Cancel");
    onCall.goOn();
    EXPECT_EQ(onCall.step(), Step::choose);
    EXPECT_EQ(onCall.trailingTitle(), "Close");
    // From now on even a scanned code, with the call over, counts as typed.
    EXPECT_TRUE(onCall.typed(false, false, false));

    JoinReview review;
    review.code = "9aec2ec9588bbb27";
    review.platform = DeviceWords::Platform::iphone;
    // Until a review arrives, the joining device is taken to be a Mac; afterwards the platform
    // comes from the review.
    EXPECT_EQ(onCall.joining(), DeviceWords::Platform::mac);
    onCall.added();
    EXPECT_EQ(onCall.step(), Step::choose) << "nothing was reviewed yet";
    onCall.reviewed(review);
    EXPECT_EQ(onCall.step(), Step::review);
    EXPECT_EQ(onCall.review(), review);
    EXPECT_EQ(onCall.joining(), DeviceWords::Platform::iphone);
    onCall.added();
    EXPECT_EQ(onCall.step(), Step::words);
}

TEST(PairingCode, Countdown)
{
    const Date expires{1000000};
    struct Case {
        double left;
        CodeCountdown shown;
    };
    // The present moment is the expiry less `left`, and part seconds are rounded down: 299.7 gives
    // 299, shown as 4:59. So 0.6 already counts as run out, and minutes run past 59 because there
    // is no hours field.
    for (const auto& c : std::vector<Case>{
             {299.7, {false, "This code works for 4:59 more."}},
             {60, {false, "This code works for 1:00 more."}},
             {3600, {false, "This code works for 60:00 more."}},
             {1, {false, "This code works for 0:01 more."}},
             {0.6, {true, "This code ran out."}},
             {-30, {true, "This code ran out."}},
         })
        EXPECT_EQ(codeCountdown(expires, expires.adding(-c.left)), c.shown) << c.left;
}

TEST(PairingPolls, AdmissionAsksAtOnceThenTwoSecondsApart)
{
    Timeline timeline;
    std::vector<AdmitStage> answers{{AdmitStage::WaitingForWords{}}, {AdmitStage::ShowWords{{"a", "b"}}},
                                    {AdmitStage::Added{Date{5}}}};
    // Nothing guards this index, so the poll must end at `Added`; a fourth call would read past
    // the three answers.
    std::size_t next = 0;
    std::vector<AdmitStage> shown;
    std::stop_source stop;
    followAdmission(
        [&] {
            timeline.events.push_back("progress");
            return answers[next++];
        },
        [&](const AdmitStage& s) { shown.push_back(s); }, timeline, stop.get_token());
    EXPECT_EQ(timeline.events, (std::vector<std::string>{"progress", "wait 2", "progress", "wait 2", "progress"}));
    // Every answer is handed on, including the first `WaitingForWords` and the `Added` that ends
    // the poll.
    EXPECT_EQ(shown, answers);

    // Stopped while waiting: no further call.
    Timeline stopped;
    std::stop_source stopSource;
    stopped.stopAfterWait = &stopSource;
    followAdmission(
        [&] {
            stopped.events.push_back("progress");
            // This answer never ends the poll, so only the stop can.
            return AdmitStage{AdmitStage::WaitingForWords{}};
        },
        [](const AdmitStage&) {}, stopped, stopSource.get_token());
    EXPECT_EQ(stopped.events, (std::vector<std::string>{"progress", "wait 2"}));
}

TEST(PairingPolls, OfferIsAskedAfterTwoSecondsAndLaterAnswersAreDropped)
{
    const JoinStage offering{JoinStage::Offering{"ffff000011112222", Date{9}}};
    const JoinStage claimed{JoinStage::Claimed{"loc", "M0", 10, {{"a"}}}};
    struct Case {
        std::vector<JoinStage> answers;
        std::vector<std::string> events;
        std::vector<JoinStage> handed;
        // What `followOffer` returns: true when an answer ended the poll, as both `Claimed` and
        // `Idle` do, false when it was stopped.
        bool cardDown;
    };
    for (const auto& c : std::vector<Case>{
             // Another code on offer changes nothing; the claim is handed on.
             {{offering, claimed}, {"wait 2", "status", "wait 2", "status"}, {claimed}, true},
             // Idle stops the poll but leaves the shown stage alone.
             {{JoinStage{JoinStage::Idle{}}}, {"wait 2", "status"}, {}, true},
         }) {
        Timeline timeline;
        std::size_t next = 0;
        std::vector<JoinStage> handed;
        std::stop_source stop;
        const bool down = followOffer(
            [&] {
                timeline.events.push_back("status");
                return c.answers[next++];
            },
            [&](const JoinStage& s) { handed.push_back(s); }, timeline, stop.get_token());
        EXPECT_EQ(timeline.events, c.events);
        EXPECT_EQ(handed, c.handed);
        EXPECT_EQ(down, c.cardDown);
    }

    // The code was replaced while a status was on its way: its answer is dropped.
    Timeline timeline;
    std::stop_source stop;
    std::vector<JoinStage> handed;
    const bool down = followOffer(
        [&] {
            // The stop comes after the wait has succeeded and before the answer is returned, so
            // the poll must check the token again after the call, or the old code's failure would
            // be handed on.
            stop.request_stop();
            return JoinStage{JoinStage::Failed{"This code ran out. Make a new code."}};
        },
        [&](const JoinStage& s) { handed.push_back(s); }, timeline, stop.get_token());
    EXPECT_TRUE(handed.empty());
    EXPECT_FALSE(down);
}

TEST(PairingWords, SavedDetailsAndOneChoiceAtATime)
{
    EXPECT_EQ(savedDetailsSentence(1), "1 saved detail is on this Mac.");
    // Only 1 takes the singular; zero is worded like the larger counts.
    EXPECT_EQ(savedDetailsSentence(0), "0 saved details are on this Mac.");
    EXPECT_EQ(savedDetailsSentence(12), "12 saved details are on this Mac.");

    std::vector<std::optional<std::vector<std::string>>> passed;
    std::function<void()> finishFirst;
    WordChoice choice([&](std::optional<std::vector<std::string>> row, std::function<void()> done) {
        passed.push_back(std::move(row));
        // Keeping `done` instead of calling it holds the first choice open, which is what makes
        // the second press below be refused.
        finishFirst = std::move(done);
    });
    // "oak" appears twice on purpose: a row that was sorted or stripped of duplicates would fail
    // the comparison below.
    const std::vector<std::string> row{"oak", "tide", "oak", "fern", "salt", "moss"};
    EXPECT_TRUE(choice.choose(row));
    EXPECT_FALSE(choice.choose(std::nullopt)) << "pressed while the first still runs";
    finishFirst();
    EXPECT_TRUE(choice.choose(std::nullopt));
    // Three presses but two entries: the refused one never reached the callback. The assertion
    // also stops the test before the indexing below could go out of range.
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0], row) << "the row passes unchanged";
    EXPECT_EQ(passed[1], std::nullopt) << "no row at all, not an empty one";
}

} } // namespace

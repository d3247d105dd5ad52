/*
 * Drives the scanner's state machine with hand-made events and checks the state and the commands
 * that come back. Script feeds each event to M::step, keeps the new state and holds the commands
 * of the latest event only. The helpers play the parts of camera, frame copier and decoder: a
 * capture leaves a request, the next frame turns it into TakeStill, the copied still starts a
 * Decode, and the decode's result ends the capture or starts a retry. Times are plain seconds
 * carried in the events, so timing rules are tested without waiting. One test calls M::runDecode
 * itself and checks the events it reports.
 */
#include "VelmoraVault/Scanner/ScannerMachine.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
namespace M = velmora::ScannerMachine;
using Kind = M::Phase::Kind;
using ScanReach::Reading;
using ScanReach::Word;

namespace {

// Applies events one after another, keeping the latest commands.
struct Script {
    // Tests also write to this directly, for instance to put the machine in a phase without
    // playing the events that lead there.
    M::State state;
    std::vector<M::Command> commands;

    Script& operator()(const M::Event& event)
    {
        M::Step s = M::step(state, event);
        state = std::move(s.state);
        // The previous commands are dropped here, so an event that asks for nothing leaves the
        // list empty, and tests can check that with commands.empty().
        commands = std::move(s.commands);
        return *this;
    }
    // Returns the first command of type T from the latest event, or null if there is none. The
    // pointer leads into `commands`, so it is good only until the next event is applied; copy what
    // is needed before that.
    template <class T> const T* command() const
    {
        for (const auto& c : commands) {
            if (const T* p = std::get_if<T>(&c)) return p;
        }
        return nullptr;
    }
};

const FrameSource::Camera deskCamera{"desk", "camera", "external"};

// A machine with access granted and one camera, "desk", open at 1920 × 1080. No frame has been
// seen yet, so it is idle and has no box or reading.
Script configured()
{
    Script r;
    r(M::Start{3});
    r(M::Configured{M::Configured::Outcome::opened, deskCamera, {{"desk", "camera"}}, 1920, 1080});
    return r;
}

// Boxes in the 720 × 405 copy of a 1920 × 1080 frame.
const ScanRect readyBox{110, 190, 500, 20}; // held near enough: ready, "holdStill"
// 100 of 720 pixels is about 14 % of the width, against about 69 % for readyBox.
const ScanRect farBox{310, 195, 100, 10};   // far too small: never ready

// The result of looking at one frame. The box is in pixels of the 720 × 405 copy, not of the
// camera frame, and nullopt means that the frame was readable but held no card.
M::Located located(double now, std::optional<ScanRect> box)
{
    return M::Located{now, 1920, 1080, {true, {720, 405}, box}};
}

// An evenly grey picture with four bytes for each pixel, so a decoder finds nothing in it. The
// cast comes first so that the whole product is worked out as size_t; 1920 × 1080 gives 8,294,400
// bytes.
M::Bitmap stillOf(int width, int height)
{
    return M::Bitmap{width, height,
                     std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4, 90)};
}

// Only holdStill counts as ready; the other words describe something the user has to correct
// first.
Reading readingOf(Word word)
{
    Reading r;
    r.word = word;
    r.ready = word == Word::holdStill;
    return r;
}

// Asks for a capture at `now`, lets the next frame be copied and returns the
// decode it starts.
M::Decode captureAndTake(Script& r, double now, const std::string& trigger = "tap")
{
    r(M::Capture{trigger, now});
    // The frame comes 0.01 seconds after the capture, so ages counted from `now` and from the
    // frame differ slightly.
    r(M::Frame{now + 0.01});
    // EXPECT is used rather than ASSERT because a fatal assertion needs a function returning void.
    // The null case therefore has to be handled by hand below.
    const M::TakeStill* take = r.command<M::TakeStill>();
    EXPECT_NE(take, nullptr);
    // Copied out before the next event, which replaces the command list that `take` points into.
    const M::StillRequest request = take ? take->request : M::StillRequest{};
    r(M::StillTaken{now + 0.01, request, stillOf(1920, 1080)});
    const M::Decode* decode = r.command<M::Decode>();
    EXPECT_NE(decode, nullptr);
    return decode ? *decode : M::Decode{};
}

// The decode's result as the worker reports it.
M::Decoded decoded(const M::Decode& d, double now, int status, std::optional<Reading> reading,
                   bool timedOut = false)
{
    M::Decoded e;
    e.now = now;
    // The serial is how the machine tells this capture's result from an earlier one's, so it must
    // be handed back unchanged.
    e.serial = d.serial;
    e.stillWidth = d.still.width;
    e.stillHeight = d.still.height;
    e.request = d.request;
    e.reading = std::move(reading);
    e.crop = ScanImaging::engineCrop(d.request.crop, d.still.width, d.still.height);
    // Status 0 ends in found; the tests use 1 for a decode that read nothing.
    e.result.status = status;
    e.result.timedOut = timedOut;
    // These three numbers turn up again in the summary line as "3 of 12 attempts · 850 ms".
    e.result.attemptsRun = 3;
    e.result.attemptsPlanned = 12;
    e.result.millis = 850;
    return e;
}

// The next frame serves the pending retry request.
M::Decode takeRetry(Script& r, double frameTime)
{
    // No Capture event is needed: the failed decode before this has already left a request waiting
    // in the tracker. Calling this without such a request fails the TakeStill check.
    r(M::Frame{frameTime});
    const M::TakeStill* take = r.command<M::TakeStill>();
    EXPECT_NE(take, nullptr);
    r(M::StillTaken{frameTime, take ? take->request : M::StillRequest{}, stillOf(1920, 1080)});
    const M::Decode* decode = r.command<M::Decode>();
    EXPECT_NE(decode, nullptr);
    return decode ? *decode : M::Decode{};
}

// Expected when the card was held still and near enough but the decode found nothing.
const std::string nothingRead = "Nothing read from that picture. Hold it steady and level, and try again.";
// Expected when there was no reading at all, or its word was `nothing`.
const std::string noCard = "No card in that picture. Hold their card up to the camera first.";

} // namespace

// Pins down what the two sample boxes mean. Many later tests rest on readyBox being ready and
// farBox not, so if the thresholds change, this one shows it first.
TEST(ScannerMachineTest, ReadyAndFarBoxesReadAsExpected)
{
    Script r = configured();
    r(located(100, readyBox));
    ASSERT_TRUE(r.state.reading);
    EXPECT_EQ(r.state.reading->word, Word::holdStill);
    EXPECT_TRUE(r.state.reading->ready);
    r(located(100.25, farBox));
    ASSERT_TRUE(r.state.reading);
    EXPECT_EQ(r.state.reading->word, Word::tooFar);
    EXPECT_FALSE(r.state.reading->ready);
}

// Goes through the phases by event: the tracker moves only between idle and searching, a capture
// leads to decoding, and a reset leads to idle.
TEST(ScannerMachineTest, PhaseTable)
{
    Script r = configured();
    EXPECT_EQ(r.state.phase, M::Phase::idle());
    r(located(100, farBox));
    EXPECT_EQ(r.state.phase, M::Phase::searching());
    r(located(100.25, std::nullopt));
    EXPECT_EQ(r.state.phase, M::Phase::idle());

    // Tracker updates leave decoding, found and failed alone.
    for (const M::Phase& phase : {M::Phase::decoding(), M::Phase::found("00000000000000aa", 900),
                                  M::Phase::failed(noCard)}) {
        // The phase is set by hand, which leaves the rest of the state as the earlier events made
        // it.
        r.state.phase = phase;
        r(located(101, farBox));
        EXPECT_EQ(r.state.phase, phase);
        // The proposal still follows the live picture although the phase stays put.
        EXPECT_TRUE(r.state.proposal);
        r(located(101.25, std::nullopt));
        EXPECT_EQ(r.state.phase, phase);
    }

    // A capture from anything but decoding starts one; while decoding it is ignored.
    for (const M::Phase& phase : {M::Phase::idle(), M::Phase::searching(), M::Phase::found("00000000000000aa", 1),
                                  M::Phase::failed(noCard)}) {
        r.state.phase = phase;
        const std::int64_t serial = r.state.captureSerial;
        r(M::Capture{"tap", 102});
        EXPECT_EQ(r.state.phase, M::Phase::decoding());
        // Each accepted capture takes a new serial, which is what later makes results of older
        // captures recognisable.
        EXPECT_EQ(r.state.captureSerial, serial + 1);
        const M::State before = r.state;
        r(M::Capture{"tap", 102.5});
        // The whole state is compared, so an ignored capture must not even use up a serial.
        EXPECT_EQ(r.state, before);
        EXPECT_TRUE(r.commands.empty());
    }

    // reset() goes to idle from anywhere and keeps the serials and the reading.
    r.state.phase = M::Phase::found("00000000000000aa", 1);
    r.state.lastFrame = "x";
    r.state.burst = M::Burst{1, 3, "why"};
    const auto serial = r.state.captureSerial;
    const auto reading = r.state.reading;
    r(M::Reset{});
    EXPECT_EQ(r.state.phase, M::Phase::idle());
    EXPECT_FALSE(r.state.lastFrame);
    EXPECT_FALSE(r.state.burst);
    EXPECT_FALSE(r.state.proposal);
    EXPECT_FALSE(r.state.tracker.anchor);
    // If a reset set the serial back, a late result of an old capture could match a new one.
    EXPECT_EQ(r.state.captureSerial, serial);
    EXPECT_EQ(r.state.reading, reading);
}

// Covers the authorization statuses: 3 configures straight away, 0 asks the user first, 1 and 2
// are refused.
TEST(ScannerMachineTest, StartingAsksOnceAndConfiguresOnce)
{
    Script r;
    r(M::Start{3});
    EXPECT_EQ(r.state.said, std::vector<std::string>{"authorization 3 before asking"});
    // The order matters as well as the count: the camera is configured first and started second,
    // so the commands are checked by position.
    ASSERT_EQ(r.commands.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<M::Configure>(r.commands[0]));
    EXPECT_TRUE(std::holds_alternative<M::StartCamera>(r.commands[1]));
    // Set as soon as Configure is handed out, before any Configured event reports back. That is
    // why the second Start below gives StartCamera alone.
    EXPECT_TRUE(r.state.configured);
    r(M::Start{3});
    ASSERT_EQ(r.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<M::StartCamera>(r.commands[0]));

    for (int status : {1, 2}) {
        Script refused;
        refused(M::Start{status});
        EXPECT_EQ(refused.state.said, (std::vector<std::string>{"authorization " + std::to_string(status) +
                                                                    " before asking",
                                                                "camera access refused"}));
        EXPECT_TRUE(refused.state.permissionDenied);
        EXPECT_FALSE(refused.state.configured);
        EXPECT_TRUE(refused.commands.empty());
    }

    Script asked;
    asked(M::Start{0});
    EXPECT_NE(asked.command<M::RequestAccess>(), nullptr);
    // The answer leads to the same end as a status known from the start: false is refused like 1
    // or 2, true configures like 3.
    asked(M::AccessAnswer{false});
    EXPECT_EQ(asked.state.said.back(), "camera access refused");
    EXPECT_TRUE(asked.state.permissionDenied);
    Script allowed;
    allowed(M::Start{0});
    allowed(M::AccessAnswer{true});
    EXPECT_NE(allowed.command<M::Configure>(), nullptr);
    EXPECT_FALSE(allowed.state.permissionDenied);
}

TEST(ScannerMachineTest, ConfiguringOutcomesEndInSaidLines)
{
    using O = M::Configured::Outcome;
    const FrameSource::Camera desk{"d", "Desk", "external"};
    using T = M::CameraTrouble::Kind;
    struct Case {
        O outcome;
        std::vector<std::string> lines;
        std::optional<M::CameraTrouble> trouble;
    };
    const Case cases[] = {
        {O::noCamera, {"no camera found"}, M::CameraTrouble{T::noCamera, "", ""}},
        {O::noInput, {"Desk: no input"}, M::CameraTrouble{T::noInput, "Desk", "d"}},
        {O::inputRefused, {"Desk: input refused"}, M::CameraTrouble{T::inputRefused, "Desk", "d"}},
        {O::opened, {"using Desk (external); 2 camera(s)", "frames 1920\u00d71080"}, std::nullopt},
    };
    for (const Case& c : cases) {
        Script r;
        r(M::Start{3});
        // The same two cameras are passed for each outcome, so the checks below show that the list
        // is taken over only when a camera opened.
        r(M::Configured{c.outcome, desk, {{"d", "Desk"}, {"e", "Other"}}, 1920, 1080});
        std::vector<std::string> expected{"authorization 3 before asking"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(r.state.said, expected);
        EXPECT_EQ(r.state.phase, M::Phase::idle());
        // Why no picture comes is kept for the screen, not only in `said`.
        EXPECT_EQ(r.state.cameraTrouble, c.trouble);
        if (c.outcome == O::opened) {
            EXPECT_EQ(r.state.cameras.size(), 2u);
            EXPECT_EQ(r.state.selectedCameraID, "d");
            EXPECT_EQ(r.state.cameraName, "Desk");
        } else {
            // After a failure the camera fields keep their starting values; the failed camera is
            // named only in cameraTrouble and in the said lines.
            EXPECT_TRUE(r.state.cameras.empty());
            EXPECT_FALSE(r.state.selectedCameraID);
            EXPECT_EQ(r.state.cameraName, "camera");
        }
    }
}

// A changed camera list leads to opening a camera only if access was granted and there is trouble
// with the present one. The cases after the loop each take one of these conditions away.
TEST(ScannerMachineTest, ACameraThatArrivesLaterIsOpenedWhenNoneGivesAPicture)
{
    using O = M::Configured::Outcome;
    const std::vector<M::Camera> one{{"d", "Desk"}};
    for (const O failed : {O::noCamera, O::noInput, O::inputRefused}) {
        Script r;
        r(M::Start{3});
        // With noCamera the list is empty, as there was nothing to find; in the other two cases
        // the camera exists but could not be used.
        r(M::Configured{failed, {"d", "Desk", "external"}, failed == O::noCamera ? std::vector<M::Camera>{} : one, 0, 0});
        ASSERT_TRUE(r.state.cameraTrouble);

        // A list that is still empty changes nothing.
        r(M::CamerasChanged{});
        EXPECT_TRUE(r.commands.empty());

        // A camera arrives: it is chosen and opened afresh, and started.
        r(M::CamerasChanged{one});
        // `configured` is already true from the first Start, yet Configure is asked for again:
        // trouble with the camera overrides the rule of configuring once.
        ASSERT_EQ(r.commands.size(), 2u);
        ASSERT_TRUE(std::holds_alternative<M::Configure>(r.commands[0]));
        // The camera that failed is passed over while another one is there.
        EXPECT_EQ(std::get<M::Configure>(r.commands[0]).passOver,
                  failed == O::noCamera ? std::nullopt : std::optional<std::string>("d"));
        EXPECT_TRUE(std::holds_alternative<M::StartCamera>(r.commands[1]));
        EXPECT_TRUE(r.state.configured);

        // It opens: the trouble is gone and the camera is in use.
        r(M::Configured{O::opened, {"d", "Desk", "external"}, one, 1280, 720});
        EXPECT_FALSE(r.state.cameraTrouble);
        EXPECT_EQ(r.state.selectedCameraID, "d");
        EXPECT_EQ(r.state.said.back(), "frames 1280\u00d7720");

        // With a camera in use, a changed list does not reopen anything.
        r(M::CamerasChanged{{{"d", "Desk"}, {"e", "Other"}}});
        EXPECT_TRUE(r.commands.empty());
    }

    // A camera that opened but then gives no pictures (another program took
    // it): the screen is told, naming it; a camera plugged in then is tried.
    Script held = configured();
    // The event carries no camera, so the name and id in the trouble come from the one in use.
    held(M::CameraFailed{});
    EXPECT_EQ(held.state.said.back(), "camera: no input");
    EXPECT_EQ(held.state.cameraTrouble, (M::CameraTrouble{M::CameraTrouble::Kind::noInput, "camera", "desk"}));
    held(M::CameraFailed{});
    EXPECT_EQ(held.state.said.back(), "camera: no input");
    // If the second failure had added a line, the entry before the last would be "camera: no
    // input" and not the frame size.
    EXPECT_EQ(held.state.said[held.state.said.size() - 2], "frames 1920\u00d71080"); // said once
    held(M::CamerasChanged{{{"desk", "camera"}, {"usb", "USB"}}});
    ASSERT_NE(held.command<M::Configure>(), nullptr);
    EXPECT_EQ(held.command<M::Configure>()->passOver, "desk");

    // Without a camera in use there is nothing to fail.
    Script none;
    // Start only asks for configuring. No Configured event has followed, so no camera is in use
    // yet.
    none(M::Start{3});
    none(M::CameraFailed{});
    EXPECT_FALSE(none.state.cameraTrouble);

    // Access refused: a camera plugged in is not opened.
    Script refused;
    refused(M::Start{2});
    refused(M::CamerasChanged{one});
    EXPECT_TRUE(refused.commands.empty());
    EXPECT_FALSE(refused.state.cameraTrouble);

    // Before access is settled there is nothing to reopen.
    Script asking;
    asking(M::Start{0});
    asking(M::CamerasChanged{one});
    EXPECT_TRUE(asking.commands.empty());
}

TEST(ScannerMachineTest, SelectingCameras)
{
    Script r = configured();
    // configured() lists only "desk", so a second camera is added to have something to switch to.
    r.state.cameras.push_back({"back", "Back"});

    // The camera in use: nothing at all.
    const M::State before = r.state;
    r(M::Select{"desk"});
    EXPECT_EQ(r.state, before);
    EXPECT_TRUE(r.commands.empty());

    // Selecting only asks for the switch. The selected id and the name change later, when Switched
    // reports that the camera opened.
    r(M::Select{"back"});
    ASSERT_NE(r.command<M::SwitchCamera>(), nullptr);
    EXPECT_EQ(r.command<M::SwitchCamera>()->id, "back");

    // Gone, refused, switched.
    r(M::Switched{M::Switched::Outcome::gone, {"back", "Back"}, 0, 0});
    // The snapshot was taken before both selections, so asking for a camera and then learning that
    // it is gone together leave no trace in the state.
    EXPECT_EQ(r.state, before);
    r(M::Switched{M::Switched::Outcome::inputRefused, {"back", "Back"}, 0, 0});
    EXPECT_EQ(r.state.said.back(), "Back: input refused");
    // The refused switch keeps "desk" as the selected camera, while the trouble names "back", the
    // one that was refused.
    EXPECT_EQ(r.state.selectedCameraID, "desk");
    EXPECT_EQ(r.state.cameraName, "camera");
    // The session is left without a camera: that is what the screen says.
    EXPECT_EQ(r.state.cameraTrouble, (M::CameraTrouble{M::CameraTrouble::Kind::inputRefused, "Back", "back"}));

    // A failed phase is set first so that the return to idle below is really caused by the switch.
    r.state.phase = M::Phase::failed(noCard);
    r(M::Switched{M::Switched::Outcome::opened, {"back", "Back"}, 1280, 720});
    EXPECT_EQ(r.state.said.back(), "switched to Back, frames 1280\u00d7720");
    EXPECT_EQ(r.state.selectedCameraID, "back");
    EXPECT_EQ(r.state.cameraName, "Back");
    EXPECT_FALSE(r.state.cameraTrouble);
    // The choice is stored only now that the camera has opened, so a camera that was gone or
    // refused is not remembered.
    ASSERT_NE(r.command<M::StoreCamera>(), nullptr);
    EXPECT_EQ(r.command<M::StoreCamera>()->id, "back");
    EXPECT_EQ(r.state.phase, M::Phase::idle());
    EXPECT_EQ(r.state.cameras.size(), 2u);
}

// The order of choice is the stored camera, then the system's default, then the first in the list.
// An id that matches no listed camera is passed over as if it were not set.
TEST(ScannerMachineTest, ChoosingTheCamera)
{
    const std::vector<FrameSource::Camera> cameras{{"a", "A", "external"}, {"b", "B", "external"},
                                                   {"c", "C", "external"}};
    struct Case {
        const char* name;
        std::optional<std::string> stored, systemDefault;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"stored wins", "c", "b", "c"},
        {"stored absent: the default", "gone", "b", "b"},
        {"neither: the first", "gone", "gone too", "a"},
        {"nothing set", std::nullopt, std::nullopt, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = M::chooseCamera(cameras, c.stored, c.systemDefault);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->id, c.chosen);
    }
    // Without cameras there is no result, even though both ids are given.
    EXPECT_FALSE(M::chooseCamera({}, "a", "a"));
}

TEST(ScannerMachineTest, FramesAreLocatedTenTimesASecondAndStillsComeFirst)
{
    Script r = configured();
    r(M::Frame{100});
    EXPECT_NE(r.command<M::Locate>(), nullptr);
    // Only 0.0625 seconds after the last located frame, less than a tenth, so it is skipped; the
    // frame at 100.125 is 0.125 seconds after it and is located. Sixteenths and eighths are exact
    // in a double, so rounding plays no part.
    r(M::Frame{100.0625});
    EXPECT_TRUE(r.commands.empty());
    r(M::Frame{100.125});
    EXPECT_NE(r.command<M::Locate>(), nullptr);
    EXPECT_EQ(r.state.tracker.lastUptime, 100.125);

    // A still asked for is served by the very next frame, which is not located.
    r(M::Capture{"tap", 100.13});
    r(M::Frame{100.14, false}); // no pixels: the request waits
    EXPECT_TRUE(r.commands.empty());
    EXPECT_TRUE(r.state.tracker.wantStill);
    // This is 0.025 seconds after the last located frame, too soon for locating, but a waiting
    // still is not held to that pace.
    r(M::Frame{100.15});
    ASSERT_NE(r.command<M::TakeStill>(), nullptr);
    EXPECT_EQ(r.command<M::TakeStill>()->request.trigger, "tap");
    EXPECT_EQ(r.command<M::Locate>(), nullptr);
    // Serving a still does not count as locating, so the pace of the tracker is not pushed back by
    // it.
    EXPECT_EQ(r.state.tracker.lastUptime, 100.125);
    EXPECT_FALSE(r.state.tracker.wantStill);

    // A copy that failed keeps the request for the next frame.
    const M::StillRequest request = r.command<M::TakeStill>()->request;
    // The empty bitmap stands for the failed copy. TakeStill had already cleared the request, so
    // the machine has to put back the one returned here.
    r(M::StillTaken{100.15, request, std::nullopt});
    ASSERT_TRUE(r.state.tracker.wantStill);
    EXPECT_EQ(*r.state.tracker.wantStill, request);
    r(M::Frame{100.18});
    EXPECT_NE(r.command<M::TakeStill>(), nullptr);

    // A frame the reducer could not read publishes nothing.
    const M::State before = r.state;
    // The false flag means the frame was unreadable, which differs from a readable frame without a
    // card: that one would clear the box and the reading.
    r(M::Located{101, 1920, 1080, {false, {}, std::nullopt}});
    EXPECT_EQ(r.state, before);
}

TEST(ScannerMachineTest, AnchorKeepsBelowTenPerCentGrowthAndThreePerCentMovement)
{
    const ScanImaging::PixelSize copy{720, 405};
    // The grown and shrunk boxes below share this one's centre, (200, 110), so they test size
    // alone; the moved ones keep its size and test movement alone.
    const ScanRect anchor{100, 100, 200, 20};
    struct Case {
        const char* name;
        ScanRect box;
        bool keeps;
    };
    // Three per cent of the copy's width of 720 is 21.6 pixels, so 21 keeps the anchor and 22 does
    // not. For size, 218 / 200 is 1.09 and keeps it, while exactly 1.10 already loses it.
    const Case cases[] = {
        {"same", anchor, true},
        {"grown 9 %", ScanRect{91, 99.1, 218, 21.8}, true},
        {"grown 10 %", ScanRect{90, 99, 220, 22}, false},
        {"shrunk 9 %", ScanRect{109, 100.9, 182, 18.2}, true},
        {"shrunk 10 %", ScanRect{110, 101, 180, 18}, false},
        {"moved 21 pixels", ScanRect{121, 100, 200, 20}, true},
        {"moved 22 pixels", ScanRect{122, 100, 200, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(M::anchorKeeps(anchor, c.box, copy), c.keeps);
    }

    // Through the tracker: growth of 10 % restarts steadiness, 9 % does not.
    Script r = configured();
    r(located(100, ScanRect{200, 200, 200, 20}));
    r(located(100.25, ScanRect{191, 199.1, 218, 21.8}));
    // The anchor is still the box from 100, so the time counts from there: 100.25 - 100.
    EXPECT_DOUBLE_EQ(r.state.steadyFor, 0.25);
    r(located(100.375, ScanRect{180, 198, 240, 24}));
    // 240 against the anchor's 200 is past the limit, so this box becomes the new anchor and
    // steadiness counts from 100.375.
    EXPECT_EQ(r.state.steadyFor, 0.0);
    EXPECT_EQ(r.state.tracker.anchorUptime, 100.375);
}

TEST(ScannerMachineTest, AutomaticCaptureWhenSteadyAndReady)
{
    Script r = configured();
    // The first steady half second captures at once.
    r(located(100, readyBox));
    r(located(100.25, readyBox));
    EXPECT_EQ(r.state.phase, M::Phase::searching());
    EXPECT_DOUBLE_EQ(r.state.steadyFor, 0.25);
    r(located(100.5, readyBox));
    EXPECT_EQ(r.state.phase, M::Phase::decoding());
    EXPECT_DOUBLE_EQ(r.state.steadyFor, 0.5);
    ASSERT_TRUE(r.state.tracker.wantStill);
    EXPECT_EQ(r.state.tracker.wantStill->trigger, "auto");
    // The crop is kept as fractions of the picture, here the box divided by 720 and 405, so it
    // fits a still of any size.
    EXPECT_EQ(r.state.tracker.wantStill->crop, (ScanRect{110.0 / 720, 190.0 / 405, 500.0 / 720, 20.0 / 405}));
    EXPECT_EQ(r.state.tracker.lastCaptureUptime, 100.5);
    EXPECT_EQ(r.state.captureSerial, 1);

    // The next comes no sooner than 2.5 seconds after that request.
    r(M::Reset{});
    // The reset dropped the anchor, so steadiness starts afresh at 100.75 and reaches half a
    // second at 101.25. The capture still waits until 100.5 + 2.5 = 103, which shows that the
    // reset keeps the time of the last capture.
    double second = 0;
    for (double t = 100.75; t <= 106 && second == 0; t += 0.25) {
        r(located(t, readyBox));
        if (r.state.phase == M::Phase::decoding()) second = t;
    }
    EXPECT_EQ(second, 103.0);
    EXPECT_EQ(r.state.captureSerial, 2);
}

TEST(ScannerMachineTest, NoAutomaticCaptureWhenNotReadyOrAfterAResult)
{
    Script r = configured();
    for (double t = 100; t <= 110; t += 0.25) r(located(t, farBox));
    EXPECT_EQ(r.state.phase, M::Phase::searching());
    EXPECT_EQ(r.state.captureSerial, 0);
    // Steadiness is counted whether or not the box is ready, so ten steady seconds of a card too
    // far away still capture nothing.
    EXPECT_DOUBLE_EQ(r.state.steadyFor, 10.0);

    // After a result the live picture is followed but nothing is captured.
    for (const M::Phase& phase : {M::Phase::found("00000000000000aa", 1), M::Phase::failed(noCard)}) {
        Script after = configured();
        after.state.phase = phase;
        // Four steady, ready seconds are far more than the half second that captures from
        // searching, so it is the phase that holds the capture back.
        for (double t = 100; t <= 104; t += 0.25) after(located(t, readyBox));
        EXPECT_EQ(after.state.phase, phase);
        EXPECT_EQ(after.state.captureSerial, 0);
        EXPECT_TRUE(after.state.proposal);
        EXPECT_TRUE(after.state.reading);
        EXPECT_GT(after.state.steadyFor, 0.0);
    }

    // Losing the card clears the picture's values and the remembered reading.
    r(located(111, std::nullopt));
    EXPECT_FALSE(r.state.proposal);
    EXPECT_FALSE(r.state.reading);
    EXPECT_EQ(r.state.steadyFor, 0.0);
    EXPECT_EQ(r.state.phase, M::Phase::idle());
    EXPECT_FALSE(r.state.tracker.latestReading);
    // The last box outlives the card, unlike the reading.
    EXPECT_TRUE(r.state.tracker.lastBox);
}

// Follows one capture through both retries. They keep the capture's serial and share one deadline,
// 104, while the burst index counts them.
TEST(ScannerMachineTest, RetryBurstAfterAHeldStillFailure)
{
    Script r = configured();
    // Located 0.1 seconds before the capture, which gives it both a holdStill reading and a fresh
    // crop.
    r(located(99.9, readyBox));
    const M::Decode first = captureAndTake(r, 100);
    EXPECT_EQ(first.budgetMillis, 4000u);
    EXPECT_EQ(first.serial, 1);
    EXPECT_TRUE(r.state.readingPage);
    ASSERT_TRUE(first.reading);
    EXPECT_EQ(first.reading->word, Word::holdStill);

    r(decoded(first, 101, 1, first.reading));
    // The phase stays at decoding between the tries, so the user sees no failure until the burst
    // is over.
    EXPECT_EQ(r.state.phase, M::Phase::decoding());
    EXPECT_EQ(r.state.burst, (M::Burst{1, 104, nothingRead}));
    ASSERT_TRUE(r.state.tracker.wantStill);
    EXPECT_EQ(r.state.tracker.wantStill->deadline, 104);
    EXPECT_EQ(r.state.tracker.wantStill->burst, 1);
    // Retries do not move this time, so the pause before the next automatic capture counts from
    // the first request.
    EXPECT_EQ(r.state.tracker.lastCaptureUptime, 100);

    // The retry's frame comes at once: its budget is the most a retry gets.
    const M::Decode retry = takeRetry(r, 101);
    // Three seconds are left until 104, but a retry is held to 1000 ms.
    EXPECT_EQ(retry.budgetMillis, 1000u);
    EXPECT_EQ(retry.serial, 1);

    // Second failure with 1.5 seconds left: second retry.
    r(decoded(retry, 102.5, 1, retry.reading, true));
    ASSERT_TRUE(r.state.burst);
    EXPECT_EQ(r.state.burst->index, 2);
    // The reason is replaced after each failure; this decode was reported as timed out, hence
    // another sentence than before.
    EXPECT_EQ(r.state.burst->why, "Ran out of time looking. Hold it steady and try again.");
    const M::Decode last = takeRetry(r, 102.6);
    EXPECT_EQ(last.budgetMillis, 1000u);
    EXPECT_EQ(last.request.burst, 2);

    // Third failure: failed.
    r(decoded(last, 103, 1, last.reading));
    // The sentence belongs to the last failure, which did not time out, and not to the timeout
    // kept in the burst before it. About a second was left, but a second retry is not followed by
    // a third.
    EXPECT_EQ(r.state.phase, M::Phase::failed(nothingRead));
    EXPECT_FALSE(r.state.burst);
    // The box located before the capture is too old to crop the last retry.
    EXPECT_EQ(*r.state.lastFrame, "1920\u00d71080 from camera \u00b7 no crop \u00b7 burst 2 \u00b7 3 of 12 "
                                  "attempts \u00b7 850 ms");
}

TEST(ScannerMachineTest, BurstEndsWhenTooLittleTimeIsLeftOrTheReadingIsNotHeldStill)
{
    Script r = configured();
    r(located(99.9, readyBox));
    const M::Decode first = captureAndTake(r, 100);
    r(decoded(first, 101, 1, first.reading));
    const M::Decode retry = takeRetry(r, 101);
    // 1.1 seconds remain until 104, which is too little for another try, though only one retry has
    // been used. The test above goes on with 1.5 seconds left.
    r(decoded(retry, 102.9, 1, retry.reading));
    EXPECT_EQ(r.state.phase, M::Phase::failed(nothingRead));
    EXPECT_FALSE(r.state.burst);

    // A retry's budget is held to at least 400 ms.
    EXPECT_EQ(M::budgetMillis(104.0, 103.8), 400u);
    // Between the limits the time left is used as it is: 104 - 103.25 is 750 ms. In the line
    // above, 200 ms would be left and is raised to 400.
    EXPECT_EQ(M::budgetMillis(104.0, 103.25), 750u);
    // Without a deadline it is a first try, which gets the full 4000 ms.
    EXPECT_EQ(M::budgetMillis(std::nullopt, 103.25), 4000u);

    struct Case {
        std::optional<Reading> reading;
        std::string sentence;
    };
    const Case cases[] = {
        {readingOf(Word::closer), "Too far away to read. Bring it closer to the camera."},
        {readingOf(Word::tooFar), "Too far away to read. Bring it closer to the camera."},
        {std::nullopt, noCard},
        {readingOf(Word::nothing), noCard},
        {readingOf(Word::edge), "The card ran off the edge of the picture. Move it until all of it is in view."},
        {readingOf(Word::moveBack), "The card ran off the edge of the picture. Move it until all of it is in view."},
        {readingOf(Word::centre),
         "It was small and off to one side. Bring it to the middle of the picture and try again."},
        {readingOf(Word::tooClose), "Too close for the camera. Move it back a little."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        Script one = configured();
        // No frame was located here, so the capture has no reading of its own; the one from the
        // table goes in with the result, and that one picks the sentence.
        const M::Decode d = captureAndTake(one, 100);
        one(decoded(d, 101, 1, c.reading));
        EXPECT_EQ(one.state.phase, M::Phase::failed(c.sentence));
        EXPECT_FALSE(one.state.burst);
        // None of these readings is holdStill, so no retry is asked for: another picture of the
        // same scene would have the same fault.
        EXPECT_FALSE(one.state.tracker.wantStill);
    }
}

TEST(ScannerMachineTest, CropFreshnessAndTheSummaryLine)
{
    Script r = configured();
    // 1.6 seconds before the capture at 100, too old to crop by. The fresh box below is 1.5
    // seconds old and is still used.
    r(located(98.4, readyBox));
    const M::Decode stale = captureAndTake(r, 100);
    EXPECT_FALSE(stale.request.crop);
    r(decoded(stale, 101, 1, std::nullopt));
    EXPECT_EQ(*r.state.lastFrame, "1920\u00d71080 from camera \u00b7 no crop \u00b7 3 of 12 attempts \u00b7 850 ms");

    Script fresh = configured();
    fresh(located(98.5, readyBox));
    const M::Decode d = captureAndTake(fresh, 100);
    ASSERT_TRUE(d.request.crop);
    fresh(decoded(d, 101, 1, std::nullopt));
    // The box covers 500 / 720 of the width, about 1333 of 1920 pixels, and 20 / 405 of the
    // height, about 53 of 1080. The engine's crop is wider by a fifth, 1600, and six times as
    // high, 320.
    EXPECT_EQ(*fresh.state.lastFrame, "1920\u00d71080 from camera \u00b7 crop 1600\u00d7320 \u00b7 3 of 12 attempts "
                                      "\u00b7 850 ms");
}

TEST(ScannerMachineTest, FoundLocatorAndHeldBox)
{
    Script r = configured();
    r(located(99.9, readyBox));
    const M::Decode d = captureAndTake(r, 100);
    const M::Bitmap heldImage = stillOf(16, 9);

    // The held image shows with the capture's crop while decoding.
    r(M::HeldMade{d.serial, M::Held{heldImage, d.request.crop}});
    ASSERT_TRUE(r.state.held);
    EXPECT_EQ(r.state.held->box, d.request.crop);

    M::Decoded found = decoded(d, 101, 0, d.reading);
    found.result.locator = 0x00ab000000000001ULL;
    found.result.confidenceMilli = 873;
    // The engine reports its crop in pixels of the still. Divided by 1920 × 1080 this gives 0.1,
    // 0.1, 0.5 and 0.05, the fractions expected below.
    found.result.cropX = 192;
    found.result.cropY = 108;
    found.result.cropWidth = 960;
    found.result.cropHeight = 54;
    found.heldImage = heldImage;
    r(found);
    EXPECT_EQ(r.state.phase, M::Phase::found("00ab000000000001", 873));
    ASSERT_TRUE(r.state.held);
    // The engine's own crop replaces the one the capture was made with, which the held picture
    // showed during decoding.
    EXPECT_EQ(r.state.held->box, (ScanRect{0.1, 0.1, 0.5, 0.05}));

    // An engine crop without width keeps the capture's crop.
    Script other = configured();
    other(located(99.9, readyBox));
    const M::Decode d2 = captureAndTake(other, 100);
    M::Decoded noCrop = decoded(d2, 101, 0, d2.reading);
    noCrop.heldImage = heldImage;
    // Only the height is set and the width stays 0, so the crop counts as missing as a whole.
    noCrop.result.cropHeight = 54;
    other(noCrop);
    EXPECT_EQ(other.state.phase, M::Phase::found("0000000000000000", 0));
    ASSERT_TRUE(other.state.held);
    EXPECT_EQ(other.state.held->box, d2.request.crop);

    // Always sixteen hexadecimal digits in lower case, with leading zeros kept.
    EXPECT_EQ(M::locatorText(0x00ab000000000001ULL), "00ab000000000001");
    EXPECT_EQ(M::locatorText(0xffffffffffffffffULL), "ffffffffffffffff");
}

TEST(ScannerMachineTest, AnEarlierCapturesResultChangesNothing)
{
    Script r = configured();
    const M::Decode old = captureAndTake(r, 100);
    r(M::Reset{});
    // Takes serial 2, so whatever still arrives with serial 1 belongs to a capture that is over.
    r(M::Capture{"tap", 100.5});
    EXPECT_EQ(r.state.captureSerial, 2);
    const M::State before = r.state;
    r(M::HeldMade{old.serial, M::Held{stillOf(4, 4), std::nullopt}});
    r(decoded(old, 101, 0, std::nullopt));
    // The old decode even reports success, and still neither the phase nor the held picture
    // changes.
    EXPECT_EQ(r.state, before);

    // reset() does not withdraw a request already made: its result still counts.
    Script kept = configured();
    kept(M::Capture{"tap", 100});
    // The reset comes before any frame, while the request is still waiting to be served.
    kept(M::Reset{});
    ASSERT_TRUE(kept.state.tracker.wantStill);
    kept(M::Frame{100.1});
    const M::TakeStill* take = kept.command<M::TakeStill>();
    ASSERT_NE(take, nullptr);
    kept(M::StillTaken{100.1, take->request, stillOf(64, 36)});
    const M::Decode d = *kept.command<M::Decode>();
    kept(decoded(d, 101, 1, std::nullopt));
    // The reset left the serial alone, so the result still matches the latest capture and is
    // taken.
    EXPECT_EQ(kept.state.phase, M::Phase::failed(noCard));
}

TEST(ScannerMachineTest, AStillNoFrameServesFailsAfterTwoSeconds)
{
    // No camera at all: "Read it now" must not wait for ever.
    Script r;
    r(M::Start{3});
    r(M::Configured{M::Configured::Outcome::noCamera, {}, {}, 0, 0});
    r(M::Capture{"tap", 100});
    ASSERT_NE(r.command<M::WakeAt>(), nullptr);
    // The capture's time plus two seconds. The machine has no clock, so it asks to be woken then
    // with a Tick.
    EXPECT_EQ(r.command<M::WakeAt>()->time, 102);
    r(M::Tick{101.9});
    EXPECT_EQ(r.state.phase, M::Phase::decoding());
    // A tick that comes too early asks to be woken again; otherwise the request could wait for
    // ever.
    ASSERT_NE(r.command<M::WakeAt>(), nullptr);
    r(M::Tick{102});
    EXPECT_EQ(r.state.phase, M::Phase::failed(noCard));
    EXPECT_FALSE(r.state.tracker.wantStill);

    // A retry whose frames cannot be copied ends with the reading's sentence.
    Script retry = configured();
    retry(located(99.9, readyBox));
    const M::Decode first = captureAndTake(retry, 100);
    retry(decoded(first, 101, 1, first.reading));
    retry(M::Frame{101.1});
    retry(M::StillTaken{101.1, retry.command<M::TakeStill>()->request, std::nullopt});
    // Two seconds after the retry was asked for at 101, and a second before the burst's deadline.
    // The failed copy at 101.1 does not start the wait again.
    retry(M::Tick{103});
    EXPECT_EQ(retry.state.phase, M::Phase::failed(nothingRead));
    EXPECT_FALSE(retry.state.burst);

    // A served request leaves the tick without effect.
    Script served = configured();
    const M::Decode d = captureAndTake(served, 100);
    (void)d;
    const M::State before = served.state;
    // Well past 102, but the still was taken, so there is nothing left to give up on, and no new
    // wake-up is asked for.
    served(M::Tick{105});
    EXPECT_EQ(served.state, before);
    EXPECT_TRUE(served.commands.empty());
}

TEST(ScannerMachineTest, PageReadings)
{
    const std::vector<OCRLine> oldPage{{"OLD", {}, 0.9}};
    const std::vector<OCRLine> newPage{{"NEW", {}, 0.8}};

    // The first reading after creation is accepted.
    Script r = configured();
    captureAndTake(r, 100);
    EXPECT_TRUE(r.state.readingPage);
    r(M::PageRead{1, oldPage});
    EXPECT_EQ(r.state.pageSerial, 1);
    EXPECT_EQ(r.state.page, oldPage);
    EXPECT_FALSE(r.state.readingPage);
    // A second reading of the same capture replaces the lines.
    r(M::PageRead{1, newPage});
    EXPECT_EQ(r.state.page, newPage);

    // A capture during a slow page reading.
    Script slow = configured();
    captureAndTake(slow, 100);
    // Set by hand because a capture during decoding would be ignored; the page of capture 1 is
    // still being read at this point.
    slow.state.phase = M::Phase::failed(noCard);
    captureAndTake(slow, 101);
    EXPECT_FALSE(slow.state.page);
    // Lines of capture 1 arrive after capture 2 has begun. They are shown because nothing newer is
    // there yet, but the flag stays on until the page of capture 2 comes.
    slow(M::PageRead{1, oldPage});
    EXPECT_EQ(slow.state.page, oldPage);
    EXPECT_EQ(slow.state.pageSerial, 1);
    EXPECT_TRUE(slow.state.readingPage);
    slow(M::PageRead{2, newPage});
    EXPECT_EQ(slow.state.page, newPage);
    EXPECT_FALSE(slow.state.readingPage);
    // Lines of a capture older than the one shown are dropped.
    slow(M::PageRead{1, oldPage});
    EXPECT_EQ(slow.state.page, newPage);
    EXPECT_EQ(slow.state.pageSerial, 2);
}

TEST(ScannerMachineTest, DecodeWorkReportsAPageThatCannotBeMadeAsReadWithoutLines)
{
    M::Decode broken;
    broken.serial = 4;
    // A picture of 3000 × 2000 needs 24,000,000 bytes and gets 16, so no image can be made from
    // it.
    broken.still = M::Bitmap{3000, 2000, std::make_shared<std::vector<std::uint8_t>>(16)};
    std::vector<M::Event> events;
    int pages = 0;
    // runDecode reports through two callbacks: the first receives events for the machine, the
    // second the picture of the page to be read, with its serial.
    M::runDecode(broken, [&](M::Event e) { events.push_back(std::move(e)); },
                 [&](std::int64_t, M::Bitmap) { ++pages; });
    EXPECT_EQ(pages, 0);
    // An empty page and then the result, in that order, and no HeldMade. Without the PageRead the
    // machine would go on waiting for lines, as the page callback was not called.
    ASSERT_EQ(events.size(), 2u);
    const auto* page = std::get_if<M::PageRead>(&events[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->serial, 4);
    EXPECT_TRUE(page->lines.empty());
    const auto* done = std::get_if<M::Decoded>(&events[1]);
    ASSERT_NE(done, nullptr);
    EXPECT_NE(done->result.status, 0);
    EXPECT_FALSE(done->heldImage);

    // Through the machine, that empty page clears the waiting flag.
    Script r = configured();
    captureAndTake(r, 100);
    r(M::PageRead{1, {}});
    EXPECT_FALSE(r.state.readingPage);
    // An empty list and not nullopt: the page counts as read, with no lines on it.
    EXPECT_EQ(r.state.page, std::vector<OCRLine>{});

    // A still that can be imaged: page and held images at their limits.
    M::Decode fine;
    fine.serial = 5;
    fine.still = stillOf(4000, 100);
    fine.request.crop = ScanRect{0.1, 0.1, 0.5, 0.5};
    fine.budgetMillis = 50;
    events.clear();
    std::optional<M::Bitmap> pageImage;
    M::runDecode(fine, [&](M::Event e) { events.push_back(std::move(e)); },
                 [&](std::int64_t serial, M::Bitmap image) {
                     EXPECT_EQ(serial, 5);
                     pageImage = image;
                 });
    ASSERT_TRUE(pageImage);
    // Scaled down from 4000 to 3024 wide; the height follows as 100 × 3024 / 4000 = 75.6, rounded
    // to 76.
    EXPECT_EQ(pageImage->width, 3024);
    EXPECT_EQ(pageImage->height, 76);
    // No PageRead here: the page went to the second callback, and its lines would come from
    // whoever reads that picture.
    ASSERT_EQ(events.size(), 2u);
    const auto* held = std::get_if<M::HeldMade>(&events[0]);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->held.image.width, 1600);
    // The box is in fractions, so it stays the same although the held picture is smaller than the
    // still.
    EXPECT_EQ(held->held.box, fine.request.crop);
    const auto* result = std::get_if<M::Decoded>(&events[1]);
    ASSERT_NE(result, nullptr);
    // The crop starts at 400 and is 2000 wide; with 200 pixels added on each side it runs from 200
    // for 2400. In height it grows past the picture and is cut to the full 100.
    EXPECT_EQ(result->crop, (ScanImaging::EngineCrop{200, 0, 2400, 100}));
    EXPECT_EQ(result->result.status, 1);
}

} } // namespace

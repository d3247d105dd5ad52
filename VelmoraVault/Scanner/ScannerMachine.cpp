/*
 * Turns each scanner event into a changed state plus a list of commands, with camera work, pixel
 * work and time left to the caller. A capture begins with a Capture event or a steady card in
 * Located, waits in the tracker as wantStill, and is served by the next frame with pixels through
 * TakeStill, StillTaken and Decode. runDecode does the work of that last command and reports back
 * with HeldMade, Decoded and page results. The capture serial ties these answers to the capture
 * they belong to, so late ones can be told apart. A failed search may ask for another still under
 * the same serial, and Tick ends a request that no frame could serve.
 */
#include "VelmoraVault/Scanner/ScannerMachine.h"

#include "VelmoraVault/Scanner/ScanHeld.h"
#include "VelmoraVault/Support/Hex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velmora::ScannerMachine {

namespace {

using Kind = Phase::Kind;

const std::string times = "\u00d7";
const std::string dot = " \u00b7 ";

// Holds the state being edited and the commands gathered for one event. std::visit needs an on()
// overload for each alternative of Event, so a new event type does not compile until it is handled
// here.
struct Stepper {
    State s;
    std::vector<Command> out;

    // Configure goes out once and ahead of StartCamera, so the camera is chosen before it is
    // started. The flag is set when the command is sent, not when a camera opens; a further Start
    // therefore yields StartCamera alone.
    void grant()
    {
        if (!s.configured) {
            s.configured = true;
            out.emplace_back(Configure{});
        }
        out.emplace_back(StartCamera{});
    }

    void refuse()
    {
        s.permissionDenied = true;
        s.said.emplace_back("camera access refused");
    }

    // Clears what belongs to the last capture and the current view, but keeps the chosen camera,
    // the log and the capture counter. Dropping the anchor makes the next located box start a new
    // hold at zero seconds.
    void reset()
    {
        s.phase = Phase::idle();
        s.held.reset();
        s.page.reset();
        s.pageCodeLineOnly = false;
        s.lastFrame.reset();
        s.burst.reset();
        s.proposal.reset();
        s.steadyFor = 0.0;
        s.tracker.anchor.reset();
    }

    // lastBox survives frames without a card, so its age decides whether it still counts. A box
    // seen at 10.0 serves as the crop up to and including 11.5; after that the still is requested
    // without one.
    std::optional<ScanRect> freshCrop(double now) const
    {
        const auto& box = s.tracker.lastBox;
        if (box && now - box->uptime <= boxFreshFor) return box->rect;
        return std::nullopt;
    }

    // A new request replaces one that is still waiting. The wake-up asked for the older one is not
    // cancelled, which is why Tick checks the age of whatever request it finds.
    void ask(StillRequest request)
    {
        out.emplace_back(WakeAt{request.askedAt + stillGivesUpAfter});
        s.tracker.wantStill = std::move(request);
    }

    // Ignored while a decode is under way, so a second tap cannot disturb it. Raising the serial
    // makes answers to earlier captures recognisable as old; retries go through ask() directly and
    // keep the serial.
    void capture(const std::string& trigger, double now)
    {
        if (s.phase.kind == Kind::decoding) return;
        s.phase = Phase::decoding();
        s.held.reset();
        s.page.reset();
        s.pageCodeLineOnly = false;
        ++s.captureSerial;
        s.tracker.lastCaptureUptime = now;
        ask(StillRequest{trigger, freshCrop(now), std::nullopt, 0, now});
    }

    void on(const Start& e)
    {
        s.said.push_back("authorization " + std::to_string(e.authorization) + " before asking");
        if (e.authorization == 3) {
            grant();
        } else if (e.authorization == 0) {
            out.emplace_back(RequestAccess{});
        } else {
            refuse();
        }
    }

    void on(const AccessAnswer& e) { e.granted ? grant() : refuse(); }

    // Each failure returns before the selection is touched and records a cameraTrouble, which is
    // what lets CamerasChanged try again later.
    void on(const Configured& e)
    {
        using O = Configured::Outcome;
        using T = CameraTrouble::Kind;
        switch (e.outcome) {
        case O::noCamera:
            s.said.emplace_back("no camera found");
            s.cameraTrouble = CameraTrouble{T::noCamera, {}, {}};
            return;
        case O::noInput:
            s.said.push_back(e.camera.name + ": no input");
            s.cameraTrouble = CameraTrouble{T::noInput, e.camera.name, e.camera.id};
            return;
        case O::inputRefused:
            s.said.push_back(e.camera.name + ": input refused");
            s.cameraTrouble = CameraTrouble{T::inputRefused, e.camera.name, e.camera.id};
            return;
        case O::opened: break;
        }
        s.cameraTrouble.reset();
        s.cameraName = e.camera.name;
        s.selectedCameraID = e.camera.id;
        s.cameras = e.cameras;
        s.said.push_back("using " + e.camera.name + " (" + e.camera.type + "); " + std::to_string(s.cameras.size()) +
                         " camera(s)");
        s.said.push_back("frames " + std::to_string(e.frameWidth) + times + std::to_string(e.frameHeight));
    }

    // The selection itself changes only when the answer reports that the camera opened, so until
    // then the state goes on naming the previous one.
    void on(const Select& e)
    {
        if (s.selectedCameraID == e.id) return;
        out.emplace_back(SwitchCamera{e.id});
    }

    void on(const Switched& e)
    {
        using O = Switched::Outcome;
        if (e.outcome == O::gone) return;
        if (e.outcome == O::inputRefused) {
            // The session is left without a camera until another one opens.
            s.said.push_back(e.camera.name + ": input refused");
            s.cameraTrouble = CameraTrouble{CameraTrouble::Kind::inputRefused, e.camera.name, e.camera.id};
            return;
        }
        s.cameraTrouble.reset();
        s.selectedCameraID = e.camera.id;
        s.cameraName = e.camera.name;
        // Sent only after the camera has opened, so a choice that failed is not remembered.
        out.emplace_back(StoreCamera{e.camera.id});
        s.said.push_back("switched to " + e.camera.name + ", frames " + std::to_string(e.frameWidth) + times +
                         std::to_string(e.frameHeight));
        reset();
    }

    // A camera that arrives while none gives a picture is tried at once: the
    // camera is chosen and opened afresh. With a camera in use, or before
    // access was settled, the list changes nothing here.
    void on(const CamerasChanged& e)
    {
        if (!s.cameraTrouble || s.permissionDenied || e.cameras.empty()) return;
        const std::string& failed = s.cameraTrouble->cameraID;
        // The id is empty when no camera was found; then there is none to pass over.
        out.emplace_back(Configure{failed.empty() ? std::nullopt : std::optional(failed)});
        out.emplace_back(StartCamera{});
    }

    // Does nothing before a camera was selected or while a trouble is already recorded, so
    // repeated failures neither replace the first reason nor fill the log.
    void on(const CameraFailed&)
    {
        if (!s.selectedCameraID || s.cameraTrouble) return;
        s.said.push_back(s.cameraName + ": no input");
        s.cameraTrouble = CameraTrouble{CameraTrouble::Kind::noInput, s.cameraName, *s.selectedCameraID};
    }

    void on(const Reset&) { reset(); }

    void on(const Capture& e) { capture(e.trigger, e.now); }

    // A waiting still takes precedence over locating, and one frame leads to at most one command.
    // Locating is throttled: after a locate at 5.00, a frame at 5.05 is skipped and one at 5.12 is
    // used.
    void on(const Frame& e)
    {
        if (!e.hasPixels) return;
        if (s.tracker.wantStill) {
            StillRequest request = std::move(*s.tracker.wantStill);
            s.tracker.wantStill.reset();
            out.emplace_back(TakeStill{std::move(request)});
            return;
        }
        if (e.now - s.tracker.lastUptime < locateInterval) return;
        s.tracker.lastUptime = e.now;
        out.emplace_back(Locate{});
    }

    void on(const Located& e)
    {
        if (!e.located.ok) return; // the frame could not be read: nothing is published
        Tracker& t = s.tracker;
        const double w = e.located.copy.width;
        const double h = e.located.copy.height;
        std::optional<ScanRect> box;
        // The located box comes in pixels of the copy; dividing by the copy's size makes it
        // independent of that size. With a copy 1000 pixels wide, x = 250 becomes 0.25.
        if (e.located.box) {
            const ScanRect& p = *e.located.box;
            box = ScanRect{p.x / w, p.y / h, p.width / w, p.height / h};
        }
        const auto thresholds = ScanReach::Thresholds::forFrameWidth(e.frameWidth);
        const ScanReach::Reading reading =
            ScanReach::read(box, ScanSize{w, h}, ScanSize{double(e.frameWidth), double(e.frameHeight)},
                            ScanReach::Lens::wide, false, std::nullopt, t.latch, thresholds);
        t.latch = reading.latch;
        t.latestReading = box ? std::optional(reading) : std::nullopt;

        double steadiness = 0.0;
        bool automatic = false;
        if (box) {
            t.lastBox = LastBox{*box, e.now};
            // Back to pixels for the anchor, because anchorKeeps measures a distance, and
            // normalised units would weigh horizontal and vertical movement differently.
            const ScanRect pixels{box->minX() * w, box->minY() * h, box->width * w, box->height * h};
            // Compared with the anchor, not with the previous box, so a slow drift adds up and
            // finally breaks the hold.
            if (t.anchor && anchorKeeps(*t.anchor, pixels, e.located.copy)) {
                steadiness = e.now - t.anchorUptime;
                // Both waits must be over. With an anchor from 10.0 and the last capture at 8.0
                // this fires at 10.5; with the last capture at 9.0 it has to wait until 11.5.
                if (reading.ready && steadiness >= steadyToCapture && e.now - t.lastCaptureUptime >= captureSpacing) {
                    automatic = true;
                    t.anchor = pixels;
                    t.anchorUptime = e.now;
                }
            } else {
                t.anchor = pixels;
                t.anchorUptime = e.now;
            }
        } else {
            t.anchor.reset();
        }

        s.proposal = box;
        s.reading = box ? std::optional(reading) : std::nullopt;
        s.steadyFor = steadiness;
        // Only idle and searching follow the live picture. A decode in progress and a result on
        // show stay as they are when the card comes or goes.
        if (s.phase.kind == Kind::idle || s.phase.kind == Kind::searching) {
            s.phase = box ? Phase::searching() : Phase::idle();
        }
        // Tested after the phase was updated above. In found or failed nothing is captured
        // automatically until a reset or a requested capture has moved the phase on.
        if (automatic && s.phase.kind == Kind::searching) capture("auto", e.now);
    }

    void on(const StillTaken& e)
    {
        if (!e.still) {
            // The frame could not be copied: the request waits for the next
            // frame unless a newer one has replaced it meanwhile.
            if (!s.tracker.wantStill) s.tracker.wantStill = e.request;
            return;
        }
        s.readingPage = true;
        // The latest reading travels with the still, so a failure is judged by how the card was
        // held around the capture and not by frames located during the search.
        out.emplace_back(Decode{s.captureSerial, *e.still, e.frameTime, e.request, s.tracker.latestReading,
                                budgetMillis(e.request.deadline, e.frameTime)});
    }

    // The phase test keeps a late held image from replacing the one Decoded sets, whose box may be
    // the more exact card rectangle.
    void on(const HeldMade& e)
    {
        if (e.serial == s.captureSerial && s.phase.kind == Kind::decoding) s.held = e.held;
    }

    void on(const Decoded& e)
    {
        if (e.serial != s.captureSerial) return;
        const SearchOutcome& r = e.result;
        if (e.heldImage) {
            std::optional<ScanRect> box = e.request.crop;
            // On success the box comes from the crop the search reports; if no card rectangle
            // results, the requested crop stays.
            if (r.status == 0) {
                if (auto card = ScanHeld::cardRect(r.cropX, r.cropY, r.cropWidth, r.cropHeight, e.stillWidth,
                                                   e.stillHeight)) {
                    box = card;
                }
            }
            s.held = Held{*e.heldImage, box};
        }
        s.lastFrame = summaryLine(e.stillWidth, e.stillHeight, s.cameraName, e.crop, e.request.burst, r);
        if (r.status == 0) {
            s.burst.reset();
            s.phase = Phase::found(locatorText(r.locator), r.confidenceMilli);
            return;
        }
        std::string sentence = failureSentence(e.reading, r.timedOut);
        // Only a card that was already well placed is worth another still at once; with any other
        // reading the capture fails and the sentence tells the person what to change.
        if (e.reading && e.reading->word == ScanReach::Word::holdStill) {
            // The deadline is fixed at the first failure and shared by the retries. A first
            // failure at 20.0 sets it to 23.0; a second at 21.5 leaves 1.5 seconds and gets retry
            // 2, while one at 22.0 leaves 1.0 and ends the burst. A third failure ends it by
            // count.
            const int next = s.burst ? s.burst->index + 1 : 1;
            const double end = s.burst ? s.burst->deadline : e.now + burstWindow;
            if (next >= 1 && next <= mostRetries && end - e.now >= leastBurstLeft) {
                s.burst = Burst{next, end, sentence};
                // The phase stays decoding during a retry, which also holds off taps and automatic
                // captures.
                ask(StillRequest{e.request.trigger, freshCrop(e.now), end, next, e.now});
                return;
            }
        }
        s.burst.reset();
        s.phase = Phase::failed(std::move(sentence));
    }

    // An equal serial is accepted, so the page of a retry replaces that of the first still. Only
    // the current capture's page clears readingPage.
    void on(const PageRead& e)
    {
        if (e.serial < s.pageSerial) return;
        s.pageSerial = e.serial;
        s.page = e.lines;
        s.pageCodeLineOnly = e.codeLineOnly;
        if (e.serial == s.captureSerial) s.readingPage = false;
    }

    void on(const Tick& e)
    {
        const auto& want = s.tracker.wantStill;
        if (!want) return;
        // The tick may stem from an older request. Asked at 10.0 and replaced at 11.0, the tick at
        // 12.0 finds an age of 1.0 and asks for another at 13.0. A request put back after a failed
        // copy keeps its original time, so its two seconds do not start over.
        if (e.now - want->askedAt < stillGivesUpAfter) {
            out.emplace_back(WakeAt{want->askedAt + stillGivesUpAfter});
            return;
        }
        // No frame could serve the request: without this the capture would
        // wait for a picture that never comes.
        s.tracker.wantStill.reset();
        s.burst.reset();
        s.phase = Phase::failed(failureSentence(s.tracker.latestReading, false));
    }
};

} // namespace

Step step(State state, const Event& event)
{
    Stepper stepper{std::move(state), {}};
    std::visit([&](const auto& e) { stepper.on(e); }, event);
    return Step{std::move(stepper.s), std::move(stepper.out)};
}

// The page is handed over before the search starts, so reading it need not wait for the result.
// The search works on the full still; only the page and held images are scaled down.
void runDecode(const Decode& command, const std::function<void(Event)>& emit,
               const std::function<void(std::int64_t serial, Bitmap page)>& readPage)
{
    const Bitmap& still = command.still;
    const std::optional<Bitmap> page = ScanImaging::makeImage(still, pageLongSide);
    if (page) {
        readPage(command.serial, *page);
    } else {
        emit(PageRead{command.serial, {}});
    }
    // The page image is the still already averaged down: the held image is
    // made from it, at a fraction of the cost, when there is one.
    const std::optional<Bitmap> held = ScanImaging::makeImage(page ? *page : still, heldLongSide);
    if (held) emit(HeldMade{command.serial, Held{*held, command.request.crop}});
    const ScanImaging::EngineCrop crop = ScanImaging::engineCrop(command.request.crop, still.width, still.height);
    Decoded done;
    done.serial = command.serial;
    done.stillWidth = still.width;
    done.stillHeight = still.height;
    done.request = command.request;
    done.reading = command.reading;
    done.crop = crop;
    // Sent a second time so that the receiver can pair the image with the box the search found.
    done.heldImage = held;
    done.result = ScanImaging::search(still, command.budgetMillis, crop);
    emit(std::move(done));
}

std::optional<FrameSource::Camera> chooseCamera(const std::vector<FrameSource::Camera>& cameras,
                                                const std::optional<std::string>& stored,
                                                const std::optional<std::string>& systemDefault)
{
    // An id that is no longer in the list falls through to the next choice: with cameras a and c,
    // stored b and default c, the result is c.
    for (const auto& wanted : {stored, systemDefault}) {
        if (!wanted) continue;
        const auto it = std::find_if(cameras.begin(), cameras.end(), [&](const auto& c) { return c.id == *wanted; });
        if (it != cameras.end()) return *it;
    }
    if (cameras.empty()) return std::nullopt;
    return cameras.front();
}

// timedOut matters only for holdStill. The switch has no default, which lets a compiler point out
// a Word without a case; the last return covers a value outside the enum.
std::string failureSentence(const std::optional<ScanReach::Reading>& reading, bool timedOut)
{
    using ScanReach::Word;
    switch (reading ? reading->word : Word::nothing) {
    case Word::nothing: return "No card in that picture. Hold their card up to the camera first.";
    case Word::tooFar:
    case Word::closer: return "Too far away to read. Bring it closer to the camera.";
    case Word::holdStill:
        return timedOut ? "Ran out of time looking. Hold it steady and try again."
                        : "Nothing read from that picture. Hold it steady and level, and try again.";
    case Word::edge:
    case Word::moveBack: return "The card ran off the edge of the picture. Move it until all of it is in view.";
    case Word::centre: return "It was small and off to one side. Bring it to the middle of the picture and try again.";
    case Word::tooClose: return "Too close for the camera. Move it back a little.";
    }
    return "No card in that picture. Hold their card up to the camera first.";
}

// With a deadline of 23.0, a frame at 21.5 has 1500 ms left and gets 1000, one at 22.5 gets 500,
// and one past the deadline gets 400. Clamping before the cast matters, since converting a
// negative double to an unsigned type is undefined.
std::uint32_t budgetMillis(const std::optional<double>& deadline, double frameTime)
{
    if (!deadline) return firstBudgetMillis;
    const double millis = std::floor((*deadline - frameTime) * 1000.0);
    return static_cast<std::uint32_t>(std::clamp(millis, double(leastRetryMillis), double(mostRetryMillis)));
}

// For a copy whose long side is 1000 pixels the centre may move up to 30. An anchor side of 400
// accepts box sides strictly between 360 and 440. Long sides are compared whichever way they run,
// so a quarter turn about the centre goes unnoticed.
bool anchorKeeps(const ScanRect& anchor, const ScanRect& box, ScanImaging::PixelSize copy)
{
    const double distance = std::hypot(anchor.midX() - box.midX(), anchor.midY() - box.midY());
    const double anchorSide = std::max(anchor.width, anchor.height);
    const double boxSide = std::max(box.width, box.height);
    // Compared as whole tenths so that a growth of exactly ten per cent is
    // not lost to rounding.
    return distance <= 0.03 * std::max(copy.width, copy.height) && boxSide * 10.0 > anchorSide * 9.0 &&
           boxSide * 10.0 < anchorSide * 11.0;
}

// Gives, for example, "4032×3024 from camera · crop 900×600 · burst 1 · 2 of 5 attempts · 310 ms".
// The burst part is left out for a first still, whose number is 0.
std::string summaryLine(int stillWidth, int stillHeight, const std::string& cameraName,
                        const ScanImaging::EngineCrop& crop, int burst, const SearchOutcome& result)
{
    std::string line = std::to_string(stillWidth) + times + std::to_string(stillHeight) + " from " + cameraName;
    line += crop.whole() ? dot + "no crop" : dot + "crop " + std::to_string(crop.width) + times + std::to_string(crop.height);
    if (burst != 0) line += dot + "burst " + std::to_string(burst);
    line += dot + std::to_string(result.attemptsRun) + " of " + std::to_string(result.attemptsPlanned) + " attempts" +
            dot + std::to_string(result.millis) + " ms";
    return line;
}

std::string locatorText(std::uint64_t locator) { return hexNumber(locator); }

} // namespace velmora::ScannerMachine

#pragma once

#include "VelmoraVault/Documents/OCRLine.h"
#include "VelmoraVault/Scanner/FrameSource.h"
#include "VelmoraVault/Scanner/ScanImaging.h"
#include "VelmoraVault/Scanner/ScanOrientation.h"
#include "VelmoraVault/Scanner/ScanReach.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Everything the scanner decides, as one pure step: the state of the scanner
// and of its frame tracker, an event in, the new state and the work to do out.
// Times are the scanner clock's seconds and always come with the event, so a
// script of events replays exactly. Pixel work, the engine, the camera and
// the settings are the caller's: they appear here only as commands and come
// back as events.
namespace velmora::ScannerMachine {

using ScanImaging::Bitmap;
using ScanImaging::SearchOutcome;

struct Phase {
    enum class Kind { idle, searching, decoding, found, failed };
    Kind kind = Kind::idle;
    std::string locator;  // found: 16 lower-case hexadecimal digits
    int confidence = 0;   // found: thousandths
    std::string sentence; // failed: what to do differently

    static Phase idle() { return Phase{}; }
    static Phase searching() { return Phase{Kind::searching, {}, 0, {}}; }
    static Phase decoding() { return Phase{Kind::decoding, {}, 0, {}}; }
    static Phase found(std::string locator, int confidence) { return Phase{Kind::found, std::move(locator), confidence, {}}; }
    static Phase failed(std::string sentence) { return Phase{Kind::failed, {}, 0, std::move(sentence)}; }
    friend bool operator==(const Phase&, const Phase&) = default;
};

struct Camera {
    std::string id;
    std::string name;
    friend bool operator==(const Camera&, const Camera&) = default;
};

// The captured still as shown while and after it is decoded.
struct Held {
    Bitmap image; // opaque, at most 1600 pixels on its long side
    std::optional<ScanRect> box;
    friend bool operator==(const Held& a, const Held& b)
    {
        return a.image.bytes == b.image.bytes && a.image.width == b.image.width &&
               a.image.height == b.image.height && a.box == b.box;
    }
};

// Why no camera picture comes although access is allowed: none was found,
// the chosen one could not be opened, or it would not be used. `camera` names
// the one that failed (empty when none was found).
struct CameraTrouble {
    enum class Kind { noCamera, noInput, inputRefused };
    Kind kind = Kind::noCamera;
    std::string camera;
    std::string cameraID;
    friend bool operator==(const CameraTrouble&, const CameraTrouble&) = default;
};

struct Burst {
    int index = 0;
    double deadline = 0.0;
    std::string why;
    friend bool operator==(const Burst&, const Burst&) = default;
};

// A request to take the next frame as a still.
struct StillRequest {
    std::string trigger;
    std::optional<ScanRect> crop;
    std::optional<double> deadline;
    int burst = 0;
    double askedAt = 0.0; // when it was asked for; it gives up 2 seconds later
    friend bool operator==(const StillRequest&, const StillRequest&) = default;
};

struct LastBox {
    ScanRect rect; // normalised to the frame
    double uptime = 0.0;
    friend bool operator==(const LastBox&, const LastBox&) = default;
};

struct Tracker {
    double lastUptime = 0.0;
    std::optional<ScanRect> anchor; // pixels of the locate copy
    double anchorUptime = 0.0;
    ScanReach::Latch latch = ScanReach::Latch::cleared;
    std::optional<StillRequest> wantStill;
    double lastCaptureUptime = -100.0;
    std::optional<LastBox> lastBox;
    // The reading of the latest located frame; none when it held no card.
    std::optional<ScanReach::Reading> latestReading;
    friend bool operator==(const Tracker&, const Tracker&) = default;
};

struct State {
    Phase phase;
    std::optional<ScanRect> proposal;
    std::optional<ScanReach::Reading> reading;
    double steadyFor = 0.0;
    bool permissionDenied = false;
    // Set while access is allowed but no camera gives a picture; cleared once
    // one opens.
    std::optional<CameraTrouble> cameraTrouble;
    std::optional<std::string> lastFrame;
    ScanReach::Lens lens = ScanReach::Lens::wide;
    std::optional<Held> held;
    std::optional<std::vector<OCRLine>> page;
    // The page's lines are only the line under the card, read for its code:
    // the page itself is left for the check to read against the record it
    // judges it with.
    bool pageCodeLineOnly = false;
    bool readingPage = false;
    ScanOrientation::Holding holding = ScanOrientation::Holding::portrait;
    bool focusing = false;
    bool configured = false;
    std::string cameraName = "camera";
    std::int64_t captureSerial = 0;
    std::int64_t pageSerial = -1;
    std::optional<Burst> burst;
    std::vector<std::string> said;
    std::vector<Camera> cameras;
    std::optional<std::string> selectedCameraID;
    Tracker tracker;
    friend bool operator==(const State&, const State&) = default;
};

// ---- Events ----

// start(): the camera permission as it stands before asking.
struct Start {
    int authorization = 0;
};
// The person's answer to the request for camera access.
struct AccessAnswer {
    bool granted = false;
};
// How configuring the camera went.
struct Configured {
    enum class Outcome { noCamera, noInput, inputRefused, opened };
    Outcome outcome = Outcome::noCamera;
    FrameSource::Camera camera; // the chosen camera, unless noCamera
    std::vector<Camera> cameras; // every camera, in the system's order
    int frameWidth = 0;
    int frameHeight = 0;
};
// select(cameraID:)
struct Select {
    std::string id;
};
// How a switch of camera went; `gone` covers a camera no longer present and
// one whose input cannot be made: both change nothing.
struct Switched {
    enum class Outcome { gone, inputRefused, opened };
    Outcome outcome = Outcome::gone;
    Camera camera;
    int frameWidth = 0;
    int frameHeight = 0;
};
// The system's list of cameras changed (one plugged in or taken away).
struct CamerasChanged {
    std::vector<Camera> cameras;
};
// The camera in use gives no pictures after all (another program holds it).
struct CameraFailed {};
struct Reset {};
struct Capture {
    std::string trigger; // "tap" or "auto"
    double now = 0.0;
};
// A frame arrived (only its time and whether it carries pixels matter here).
struct Frame {
    double now = 0.0;
    bool hasPixels = true;
};
// The quick locate of the frame a Locate command named.
struct Located {
    double now = 0.0;
    int frameWidth = 0;
    int frameHeight = 0;
    ScanImaging::Located located;
};
// The full-size copy for a TakeStill command; no still when it failed.
struct StillTaken {
    double frameTime = 0.0;
    StillRequest request;
    std::optional<Bitmap> still;
};
// The held image of a still being decoded.
struct HeldMade {
    std::int64_t serial = 0;
    Held held;
};
// The search of a still finished.
struct Decoded {
    double now = 0.0;
    std::int64_t serial = 0;
    int stillWidth = 0;
    int stillHeight = 0;
    StillRequest request;
    std::optional<ScanReach::Reading> reading;
    ScanImaging::EngineCrop crop;
    std::optional<Bitmap> heldImage;
    SearchOutcome result;
};
// A page photograph was read (an image that could not be made counts as a
// page without lines).
struct PageRead {
    std::int64_t serial = 0;
    std::vector<OCRLine> lines;
    // Only the line under the card was read, and it held a code.
    bool codeLineOnly = false;
};
// A timer asked for by WakeAt fired.
struct Tick {
    double now = 0.0;
};

using Event = std::variant<Start, AccessAnswer, Configured, Select, Switched, CamerasChanged, CameraFailed, Reset,
                           Capture, Frame, Located,
                           StillTaken, HeldMade, Decoded, PageRead, Tick>;

// ---- Commands ----

struct RequestAccess {};
// Choose the camera (chooseCamera), open it, answer with Configured. Sent
// again when a camera arrives while none gives a picture; the camera that
// failed then is passed over while another one is present.
struct Configure {
    std::optional<std::string> passOver;
    friend bool operator==(const Configure&, const Configure&) = default;
};
// Start the camera when it is not running.
struct StartCamera {};
// Open the camera with this id, answer with Switched.
struct SwitchCamera {
    std::string id;
};
// Remember the person's choice of camera.
struct StoreCamera {
    std::string id;
};
// Copy the frame of the current Frame event in full; answer with StillTaken.
struct TakeStill {
    StillRequest request;
};
// Locate the card on the frame of the current Frame event; answer with Located.
struct Locate {};
// Make the page and held images of a still, search it, and answer with
// HeldMade, Decoded and (through the page reader) PageRead.
struct Decode {
    std::int64_t serial = 0;
    Bitmap still;
    double frameTime = 0.0;
    StillRequest request;
    std::optional<ScanReach::Reading> reading;
    std::uint32_t budgetMillis = 0;
};
// Send a Tick at (or soon after) this time.
struct WakeAt {
    double time = 0.0;
};

using Command =
    std::variant<RequestAccess, Configure, StartCamera, SwitchCamera, StoreCamera, TakeStill, Locate, Decode, WakeAt>;

struct Step {
    State state;
    std::vector<Command> commands;
};

Step step(State state, const Event& event);

// The work of a Decode command, on the caller's decode worker: the page
// image goes to `readPage` (or, when it cannot be made, a PageRead without
// lines goes to `emit`, so the page of the capture is not awaited for ever),
// then HeldMade when the held image was made, then Decoded. `now` of Decoded
// is left for the receiver to set.
void runDecode(const Decode& command, const std::function<void(Event)>& emit,
               const std::function<void(std::int64_t serial, Bitmap page)>& readPage);

// ---- Rules shared with the caller and the tests ----

// Fixed numbers of capture and decoding.
inline constexpr double locateInterval = 0.1;
inline constexpr double steadyToCapture = 0.5;
inline constexpr double captureSpacing = 2.5;
inline constexpr double boxFreshFor = 1.5;
inline constexpr std::uint32_t firstBudgetMillis = 4000;
inline constexpr std::uint32_t leastRetryMillis = 400;
inline constexpr std::uint32_t mostRetryMillis = 1000;
inline constexpr double burstWindow = 3.0;
inline constexpr double leastBurstLeft = 1.2;
inline constexpr int mostRetries = 2;
inline constexpr double stillGivesUpAfter = 2.0;
inline constexpr int heldLongSide = 1600;
inline constexpr int pageLongSide = 3024;

// The camera to use: the remembered one when present, else the system's
// default when present, else the first; none without cameras.
std::optional<FrameSource::Camera> chooseCamera(const std::vector<FrameSource::Camera>& cameras,
                                                const std::optional<std::string>& stored,
                                                const std::optional<std::string>& systemDefault);

// The sentence of a capture that read nothing, from the reading its still
// carried.
std::string failureSentence(const std::optional<ScanReach::Reading>& reading, bool timedOut);

// The search budget of a still: 4000 ms for a first attempt, else the time
// left before the deadline, between 400 and 1000 ms.
std::uint32_t budgetMillis(const std::optional<double>& deadline, double frameTime);

// Whether the located box (pixels of the copy) stays close enough to the
// anchor for the card to count as held in place.
bool anchorKeeps(const ScanRect& anchor, const ScanRect& box, ScanImaging::PixelSize copy);

// The one-line summary of a decode.
std::string summaryLine(int stillWidth, int stillHeight, const std::string& cameraName,
                        const ScanImaging::EngineCrop& crop, int burst, const SearchOutcome& result);

// A locator as 16 lower-case hexadecimal digits.
std::string locatorText(std::uint64_t locator);

} // namespace velmora::ScannerMachine

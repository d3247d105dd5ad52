#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One picture from a frame source: 32-bit pixels in blue, green, red, alpha
// byte order, `rowBytes` apart, taken at `time` (the scanner's clock, in
// seconds). A frame may come without pixels; the scanner skips it.
struct ScanFrame {
    double time = 0.0;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bgra;
};

// Where the scanner's pictures come from: a camera, an image file, or a
// script in the tests. All calls are made on the main thread; frames may be
// handed to the frame handler on any thread.
class FrameSource {
public:
    // A camera the source can show, in the order the system lists them.
    struct Camera {
        std::string id;
        std::string name;
        std::string type; // the kind of device, as a short raw word
        friend bool operator==(const Camera&, const Camera&) = default;
    };

    enum class Opening { opened, noInput, refused };

    using FrameHandler = std::function<void(ScanFrame)>;
    using CamerasHandler = std::function<void()>;
    using FailureHandler = std::function<void()>;

    virtual ~FrameSource() = default;

    // Seconds on the clock the frames' times are read from (never goes back);
    // scannerUptime() unless the source keeps a clock of its own.
    virtual double now() const;

    // The camera permission as a status number: 0 not asked yet, 1 restricted,
    // 2 refused, 3 allowed. A source without a permission of its own reads 3.
    virtual int authorization() const { return 3; }
    // Asks the person for camera access when that is still open; `answer` is
    // called once, on the main thread. Without a permission: granted.
    virtual void requestAccess(std::function<void(bool granted)> answer) { answer(true); }

    virtual std::vector<Camera> cameras() const = 0;
    // The system's preferred camera, when it names one.
    virtual std::optional<std::string> defaultCamera() const = 0;
    // Makes the camera with this id the only input. When the input is refused
    // the source is left without a camera; when it cannot be made at all the
    // current camera stays.
    virtual Opening open(const std::string& id) = 0;
    // Width and height of the frames the open camera delivers.
    virtual std::pair<int, int> frameSize() const = 0;

    virtual bool running() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;

    virtual void setFrameHandler(FrameHandler handler) = 0;
    // Called on the main thread whenever the list of cameras changes (one
    // plugged in or taken away). A source whose cameras never change keeps
    // the handler and never calls it.
    virtual void setCamerasHandler(CamerasHandler handler) { (void)handler; }
    // Called on the main thread when the open camera, once started, gives no
    // pictures after all (another program holds it, or it went away). A
    // source that cannot fail that way never calls it.
    virtual void setFailureHandler(FailureHandler handler) { (void)handler; }
};

// Seconds since an arbitrary fixed point on the system's steady clock: the
// clock of every real frame source.
double scannerUptime();

} // namespace velmora

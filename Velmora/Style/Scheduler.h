#pragma once

#include <functional>
#include <memory>

namespace velmora::app {

// The kit's view of time: a continuous clock and callbacks on the main
// thread after a delay or at a steady rate. Widgets that move or wait take
// one, so that tests can drive time by hand instead of sleeping.
class Scheduler {
public:
    // Keeps a scheduled callback alive; destroying or cancelling it stops
    // the callback from running.
    class Handle {
    public:
        virtual ~Handle() = default;
        virtual void cancel() = 0;
    };

    virtual ~Scheduler() = default;

    // Seconds on a continuous clock (never goes back).
    virtual double now() const = 0;

    // Runs `callback` once after `seconds`.
    virtual std::unique_ptr<Handle> after(double seconds, std::function<void()> callback) = 0;

    // Runs `callback` every `intervalSeconds` until the handle goes.
    virtual std::unique_ptr<Handle> every(double intervalSeconds, std::function<void()> callback) = 0;

    // The scheduler of the running application (QTimer and a monotonic clock).
    static Scheduler& system();
};

} // namespace velmora::app

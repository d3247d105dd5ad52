#pragma once

#include "VelmoraVault/Roster/Proximity.h"

#include <functional>
#include <memory>

namespace velmora::app {

// The proximity check's queue on the application's event loop: every task
// runs on the main thread, posted ones in the order they were posted, timed
// ones on a single-shot timer. Needs the application object. Thread-safe;
// destroy it on the main thread. Tasks not yet run when it goes are dropped.
class QtProximityQueue final : public ProximityQueue {
public:
    QtProximityQueue();
    ~QtProximityQueue() override;
    QtProximityQueue(const QtProximityQueue&) = delete;
    QtProximityQueue& operator=(const QtProximityQueue&) = delete;

    // Never runs the task inside the call, even on the main thread.
    void post(std::function<void()> task) override;
    // A negative or unreadable delay counts as none.
    Token after(double seconds, std::function<void()> task) override;
    void cancel(Token token) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace velmora::app

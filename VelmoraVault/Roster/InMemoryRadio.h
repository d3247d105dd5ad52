#pragma once

#include "VelmoraVault/Roster/Proximity.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

// A queue whose time moves only when told: posted tasks run on runPending(),
// timed ones when advance() reaches them (in order of their due time, then of
// arming). Tasks run on the calling thread. Thread-safe.
class SteppedQueue final : public ProximityQueue {
public:
    void post(std::function<void()> task) override;
    Token after(double seconds, std::function<void()> task) override;
    void cancel(Token token) override;

    // Runs posted tasks, and those they post, until none is left.
    void runPending();
    // Moves time on, running every task that comes due on the way.
    void advance(double seconds);
    double now() const;
    // Timed tasks still armed.
    std::size_t armed() const;

private:
    struct Timed {
        double due;
        std::function<void()> task;
    };
    mutable std::mutex m_lock;
    double m_now = 0;
    Token m_next = 1;
    std::vector<std::function<void()>> m_posted;
    std::map<Token, Timed> m_timed;
};

// A radio in memory: a state that the test sets, the services advertised and
// scanned for, and sightings that the test makes. Every report to a listener
// goes through the queue, as a real radio's callbacks do.
class InMemoryRadio final : public ProximityRadio {
public:
    explicit InMemoryRadio(ProximityQueue& queue, RadioState state = RadioState::poweredOn);
    ~InMemoryRadio() override;

    std::unique_ptr<RadioPeripheral> peripheral(std::weak_ptr<RadioListener> listener) override;
    std::unique_ptr<RadioCentral> central(std::weak_ptr<RadioListener> listener) override;

    // Tells every live manager of the new state.
    void setState(RadioState state);
    // An advertisement of `service` seen at `rssi` by every central scanning
    // for that service.
    void sight(const Uuid& service, int rssi);

    bool isAdvertising(const Uuid& service) const;
    bool isScanning(const Uuid& service) const;
    int centralsMade() const;

    struct Air;

private:
    std::shared_ptr<Air> m_air;
};

} // namespace velmora

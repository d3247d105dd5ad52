#pragma once

#include "VelmoraVault/Roster/Uuid.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

// The proximity check while a device joins: the joining device advertises a
// Bluetooth LE service whose UUID is derived from its offer, the admitting
// device scans for that UUID and counts a strong enough sighting as nearby.
// No connection is made and no data is exchanged. The radio and the queue
// that callbacks run on are interfaces, so the check runs without a real
// radio or real time in tests.
namespace velmora {

namespace Proximity {

// The weakest signal (dBm) that counts as nearby.
inline constexpr int threshold = -75;
// The signal value a radio reports when it has no reading.
inline constexpr int unavailableSignal = 127;
// How long the admitting device scans.
inline constexpr double scanSeconds = 12;

// The service UUID of an offer: SHA-256 of the proximity tag, LF, the offer id
// lower-cased, LF, the nonce commitment as given; the first 16 bytes with the
// version nibble set to 4 and the variant bits to 10.
Uuid serviceUUID(std::string_view offerID, std::string_view nonceCommit);

// A reading counts when it is a reading and at least the threshold.
inline bool strongEnough(int rssi) { return rssi != unavailableSignal && rssi >= threshold; }

} // namespace Proximity

// Where radio callbacks and the scan's time-out run: one serial queue (the
// application's main thread). Thread-safe.
class ProximityQueue {
public:
    using Token = std::uint64_t;
    virtual ~ProximityQueue() = default;
    virtual void post(std::function<void()> task) = 0;
    // Runs the task after the given seconds unless cancelled first.
    virtual Token after(double seconds, std::function<void()> task) = 0;
    // Nothing when the task has run or was cancelled already.
    virtual void cancel(Token token) = 0;
};

enum class RadioState { unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn };

// What a radio tells the owner of one of its managers, on the queue.
class RadioListener {
public:
    virtual ~RadioListener() = default;
    virtual void radioState(RadioState state) = 0;
    // An advertisement of `service` seen with the signal strength in dBm.
    virtual void discovered(const Uuid& service, int rssi) = 0;
};

// Advertises one service UUID and nothing else. Dropping it stops it.
class RadioPeripheral {
public:
    virtual ~RadioPeripheral() = default;
    virtual void startAdvertising(const Uuid& service) = 0;
    virtual void stopAdvertising() = 0;
};

// Scans for advertisements of one service UUID. Dropping it stops it.
class RadioCentral {
public:
    virtual ~RadioCentral() = default;
    virtual void scan(const Uuid& service) = 0;
    virtual void stopScan() = 0;
};

// The Bluetooth LE radio. A new manager reports the radio's state to its
// listener soon after it is made, and again on every change.
class ProximityRadio {
public:
    virtual ~ProximityRadio() = default;
    virtual std::unique_ptr<RadioPeripheral> peripheral(std::weak_ptr<RadioListener> listener) = 0;
    virtual std::unique_ptr<RadioCentral> central(std::weak_ptr<RadioListener> listener) = 0;
};

// The joining side: advertises the offer's service UUID while started.
// Called on the queue's thread.
class ProximityBeacon {
public:
    ProximityBeacon(std::string_view offerID, std::string_view nonceCommit, ProximityRadio& radio);
    ~ProximityBeacon();
    ProximityBeacon(const ProximityBeacon&) = delete;
    ProximityBeacon& operator=(const ProximityBeacon&) = delete;

    const Uuid& uuid() const;
    // A new manager, replacing any earlier one; advertising begins when the
    // radio reports that it is powered on.
    void start();
    // Stops advertising, if any, and drops the manager.
    void stop();
    bool isStarted() const;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

// The admitting side: looks for the offer's beacon.
class ProximityScanner {
public:
    ProximityScanner(std::string_view offerID, std::string_view nonceCommit, ProximityRadio& radio,
                     ProximityQueue& queue);
    ~ProximityScanner();
    ProximityScanner(const ProximityScanner&) = delete;
    ProximityScanner& operator=(const ProximityScanner&) = delete;

    const Uuid& uuid() const;

    // Scans for at most `within` seconds. The answer is true at the first
    // sighting strong enough, false when the time runs out first or the
    // radio cannot be used. Each scan arms its own time-out and cancels it
    // when it answers, so a finished scan's time-out never ends a later one.
    // One scan at a time: a scan started while another waits answers the
    // earlier one false. Callable from any thread.
    std::future<bool> nearby(double within = Proximity::scanSeconds);

private:
    struct Core;
    std::shared_ptr<Core> m_core;
};

} // namespace velmora

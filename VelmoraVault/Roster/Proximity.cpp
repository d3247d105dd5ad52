/*
 * Derives a service UUID from an offer and runs the two sides that use it, one advertising it and
 * one scanning for it. Each side keeps its state in a shared Core that is handed out as a weak
 * pointer, so a callback that comes after the owner is gone finds nothing to act on. A scan's
 * answer travels back through the promise in pending; sightings, radio failures, the time-out, a
 * newer scan and the destructor compete for it, and whichever swaps it out under the lock settles
 * it.
 */
#include "VelmoraVault/Roster/Proximity.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <mutex>
#include <string>

namespace velmora {

// Both sides must build this text alike, or the scanner looks for a UUID that is not advertised. A
// difference of case matters in the nonce commitment but not in the offer id.
Uuid Proximity::serviceUUID(std::string_view offerID, std::string_view nonceCommit)
{
    std::string text(Canonical::proximityTag);
    text += '\n';
    text += lowercased(offerID);
    text += '\n';
    text += nonceCommit;
    const Bytes digest = sha256(text);
    Uuid uuid;
    for (std::size_t i = 0; i < uuid.bytes.size(); ++i) uuid.bytes[i] = digest[i];
    // Byte 6 keeps its low four bits and byte 8 its low six: 0xA7 becomes 0x47 and 0x12 becomes
    // 0x92.
    uuid.bytes[6] = static_cast<std::uint8_t>((uuid.bytes[6] & 0x0F) | 0x40);
    uuid.bytes[8] = static_cast<std::uint8_t>((uuid.bytes[8] & 0x3F) | 0x80);
    return uuid;
}

// MARK: Beacon

struct ProximityBeacon::Core final : RadioListener {
    Uuid uuid;
    ProximityRadio* radio;
    std::unique_ptr<RadioPeripheral> manager;

    void radioState(RadioState state) override
    {
        if (state == RadioState::poweredOn && manager) manager->startAdvertising(uuid);
    }
    void discovered(const Uuid&, int) override {}
};

ProximityBeacon::ProximityBeacon(std::string_view offerID, std::string_view nonceCommit, ProximityRadio& radio)
    : m_core(std::make_shared<Core>())
{
    m_core->uuid = Proximity::serviceUUID(offerID, nonceCommit);
    m_core->radio = &radio;
}

ProximityBeacon::~ProximityBeacon() { stop(); }

const Uuid& ProximityBeacon::uuid() const { return m_core->uuid; }

void ProximityBeacon::start()
{
    // The new manager is made before the assignment drops the old one, so the old one is told to
    // stop first.
    if (m_core->manager) m_core->manager->stopAdvertising();
    m_core->manager = m_core->radio->peripheral(m_core);
}

void ProximityBeacon::stop()
{
    if (!m_core->manager) return;
    m_core->manager->stopAdvertising();
    m_core->manager.reset();
}

bool ProximityBeacon::isStarted() const { return m_core->manager != nullptr; }

// MARK: Scanner

struct ProximityScanner::Core final : RadioListener, std::enable_shared_from_this<Core> {
    Uuid uuid;
    ProximityRadio* radio = nullptr;
    ProximityQueue* queue = nullptr;
    // Touched on the queue only.
    std::unique_ptr<RadioCentral> manager;

    // The pending answer of the current scan and its time-out, under the lock.
    struct Pending {
        // Declared, so that clang sees a default constructor before Core is
        // complete (the optional below asks for one there).
        Pending() {}
        std::uint64_t scan = 0;
        std::promise<bool> promise;
        std::optional<ProximityQueue::Token> timer;
    };
    std::mutex lock;
    std::optional<Pending> pending;
    std::uint64_t scans = 0;

    // Answers the pending scan once. `scan` names the scan a time-out belongs
    // to; a time-out of an earlier scan leaves the current one alone.
    void finish(bool flag, std::optional<std::uint64_t> scan)
    {
        std::optional<Pending> taken;
        {
            // Taking the pending answer out under the lock lets one caller settle the promise; a
            // second set_value would throw.
            std::lock_guard guard(lock);
            // A stale time-out must return before stopScan, or the late timer of scan 1 would stop
            // the radio during scan 2.
            if (scan && (!pending || pending->scan != *scan)) return;
            taken.swap(pending);
        }
        if (manager) manager->stopScan();
        if (!taken) return;
        // The timer is absent when the answer came before nearby() stored its token; nearby() then
        // cancels it.
        if (taken->timer) queue->cancel(*taken->timer);
        taken->promise.set_value(flag);
    }

    void radioState(RadioState state) override
    {
        switch (state) {
        case RadioState::poweredOn:
            if (manager) manager->scan(uuid);
            break;
        case RadioState::unsupported:
        case RadioState::unauthorized:
        case RadioState::poweredOff:
            // The scan is answered at once in these states, while unknown and resetting wait for
            // the next report or the time-out.
            finish(false, std::nullopt);
            break;
        case RadioState::unknown:
        case RadioState::resetting:
            break;
        }
    }

    void discovered(const Uuid& service, int rssi) override
    {
        if (service == uuid && Proximity::strongEnough(rssi)) finish(true, std::nullopt);
    }
};

ProximityScanner::ProximityScanner(std::string_view offerID, std::string_view nonceCommit, ProximityRadio& radio,
                                   ProximityQueue& queue)
    : m_core(std::make_shared<Core>())
{
    m_core->uuid = Proximity::serviceUUID(offerID, nonceCommit);
    m_core->radio = &radio;
    m_core->queue = &queue;
}

ProximityScanner::~ProximityScanner()
{
    // Answers a waiting scan false; a promise dropped without a value would make the caller's
    // get() throw a broken-promise error.
    std::optional<Core::Pending> taken;
    {
        std::lock_guard guard(m_core->lock);
        taken.swap(m_core->pending);
    }
    if (!taken) return;
    if (taken->timer) m_core->queue->cancel(*taken->timer);
    taken->promise.set_value(false);
}

const Uuid& ProximityScanner::uuid() const { return m_core->uuid; }

std::future<bool> ProximityScanner::nearby(double within)
{
    Core& core = *m_core;
    std::future<bool> answer;
    std::optional<Core::Pending> earlier;
    std::uint64_t scan = 0;
    {
        std::lock_guard guard(core.lock);
        earlier.swap(core.pending);
        scan = ++core.scans;
        core.pending.emplace();
        core.pending->scan = scan;
        answer = core.pending->promise.get_future();
    }
    if (earlier) {
        if (earlier->timer) core.queue->cancel(*earlier->timer);
        earlier->promise.set_value(false);
    }

    const std::weak_ptr<Core> weak = m_core;
    core.queue->post([weak] {
        // The manager may only be touched on the queue, and the caller may be on another thread.
        // Replacing an earlier manager also ends its scanning.
        if (const auto strong = weak.lock()) strong->manager = strong->radio->central(strong);
    });
    const auto timer = core.queue->after(within, [weak, scan] {
        if (const auto strong = weak.lock()) strong->finish(false, scan);
    });
    bool answered = false;
    {
        // The token exists only once after() has returned, and by then the queue may have answered
        // this scan or another call displaced it. The token is stored only while this scan is
        // still the pending one.
        std::lock_guard guard(core.lock);
        if (core.pending && core.pending->scan == scan) core.pending->timer = timer;
        else answered = true;
    }
    // The scan answered before its time-out was recorded.
    if (answered) core.queue->cancel(timer);
    return answer;
}

} // namespace velmora

/*
 * Gives a proximity queue and radio that run entirely in memory, so time and radio events move
 * only when the caller says so. Listener reports are posted to the queue rather than called
 * directly, and reach the listener when the queue runs. The radio and the handles it gives out
 * share one Air, which outlives whichever of them goes first. Air's lock may be held while the
 * queue's lock is taken; the stepped queue runs tasks with its own lock released, so a task may
 * call back into either.
 */
#include "VelmoraVault/Roster/InMemoryRadio.h"

#include <algorithm>

namespace velmora {

// MARK: Stepped queue

void SteppedQueue::post(std::function<void()> task)
{
    std::lock_guard guard(m_lock);
    m_posted.push_back(std::move(task));
}

ProximityQueue::Token SteppedQueue::after(double seconds, std::function<void()> task)
{
    std::lock_guard guard(m_lock);
    const Token token = m_next++;
    // A negative delay counts as zero. Even then the task waits for advance(), as runPending()
    // never looks at timed tasks.
    m_timed.emplace(token, Timed{m_now + std::max(0.0, seconds), std::move(task)});
    return token;
}

void SteppedQueue::cancel(Token token)
{
    std::lock_guard guard(m_lock);
    // An unknown token is ignored, and a task that advance() has already taken out still runs.
    m_timed.erase(token);
}

void SteppedQueue::runPending()
{
    while (true) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard guard(m_lock);
            // Taking the whole batch lets the tasks run unlocked, so they can post again without
            // deadlock; what they post forms the next batch.
            batch.swap(m_posted);
        }
        if (batch.empty()) return;
        for (auto& task : batch) task();
    }
}

void SteppedQueue::advance(double seconds)
{
    // Tasks already posted run at the old time, so timers they arm count from it.
    runPending();
    double target = 0;
    {
        std::lock_guard guard(m_lock);
        target = m_now + seconds;
    }
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard guard(m_lock);
            auto first = m_timed.end();
            // The map is walked in token order and only a strictly earlier due time wins, so ties
            // go to the timer armed first. Timers armed by tasks on the way are found too: with
            // advance(10), a task due at 3 that re-arms itself for 3 seconds runs at 3, 6 and 9.
            for (auto it = m_timed.begin(); it != m_timed.end(); ++it)
                if (it->second.due <= target && (first == m_timed.end() || it->second.due < first->second.due))
                    first = it;
            if (first == m_timed.end()) {
                m_now = target;
                break;
            }
            m_now = std::max(m_now, first->second.due);
            task = std::move(first->second.task);
            // Removed before it runs, so the task may arm or cancel timers without touching an
            // entry in use.
            m_timed.erase(first);
        }
        task();
        // Follow-up work runs at this timer's time, before the clock moves to the next one.
        runPending();
    }
    runPending();
}

double SteppedQueue::now() const
{
    std::lock_guard guard(m_lock);
    return m_now;
}

std::size_t SteppedQueue::armed() const
{
    std::lock_guard guard(m_lock);
    return m_timed.size();
}

// MARK: Radio

struct InMemoryRadio::Air {
    struct Manager {
        std::weak_ptr<RadioListener> listener;
        bool central = false;
        std::optional<Uuid> service; // advertised or scanned for
    };

    // Not owned: the queue must outlive any use of the radio that posts to it.
    ProximityQueue* queue;
    mutable std::mutex lock;
    RadioState state;
    int nextID = 1;
    int centralsMade = 0;
    std::map<int, Manager> managers;

    void report(const std::weak_ptr<RadioListener>& listener, RadioState s)
    {
        // The weak pointer is resolved when the task runs, so a listener that has gone by then is
        // skipped.
        queue->post([listener, s] {
            if (const auto strong = listener.lock()) strong->radioState(s);
        });
    }

    int add(std::weak_ptr<RadioListener> listener, bool central)
    {
        // Registering and queuing the first report under one lock keeps a concurrent setState()
        // from putting a newer state ahead of it.
        std::lock_guard guard(lock);
        const int id = nextID++;
        managers[id] = Manager{listener, central, std::nullopt};
        if (central) ++centralsMade;
        report(listener, state);
        return id;
    }

    // Holds one service per manager, a new one replacing the last. A request made while the radio
    // is off is dropped, not remembered, so it must be repeated after power returns.
    void setService(int id, std::optional<Uuid> service)
    {
        std::lock_guard guard(lock);
        const auto found = managers.find(id);
        if (found == managers.end()) return;
        // Nothing goes out while the radio is off.
        found->second.service = service && state == RadioState::poweredOn ? service : std::nullopt;
    }

    void remove(int id)
    {
        std::lock_guard guard(lock);
        managers.erase(id);
    }
};

namespace {

// Registered for as long as it lives: destruction removes the manager from Air, though reports
// already queued may still arrive.
class Peripheral final : public RadioPeripheral {
public:
    Peripheral(std::shared_ptr<InMemoryRadio::Air> air, int id) : m_air(std::move(air)), m_id(id) {}
    ~Peripheral() override { m_air->remove(m_id); }
    void startAdvertising(const Uuid& service) override { m_air->setService(m_id, service); }
    void stopAdvertising() override { m_air->setService(m_id, std::nullopt); }

private:
    std::shared_ptr<InMemoryRadio::Air> m_air;
    int m_id;
};

class Central final : public RadioCentral {
public:
    Central(std::shared_ptr<InMemoryRadio::Air> air, int id) : m_air(std::move(air)), m_id(id) {}
    ~Central() override { m_air->remove(m_id); }
    void scan(const Uuid& service) override { m_air->setService(m_id, service); }
    void stopScan() override { m_air->setService(m_id, std::nullopt); }

private:
    std::shared_ptr<InMemoryRadio::Air> m_air;
    int m_id;
};

} // namespace

InMemoryRadio::InMemoryRadio(ProximityQueue& queue, RadioState state) : m_air(std::make_shared<Air>())
{
    m_air->queue = &queue;
    m_air->state = state;
}

InMemoryRadio::~InMemoryRadio() = default;

std::unique_ptr<RadioPeripheral> InMemoryRadio::peripheral(std::weak_ptr<RadioListener> listener)
{
    return std::make_unique<Peripheral>(m_air, m_air->add(std::move(listener), false));
}

std::unique_ptr<RadioCentral> InMemoryRadio::central(std::weak_ptr<RadioListener> listener)
{
    return std::make_unique<Central>(m_air, m_air->add(std::move(listener), true));
}

void InMemoryRadio::setState(RadioState state)
{
    std::lock_guard guard(m_air->lock);
    m_air->state = state;
    for (auto& [id, manager] : m_air->managers) {
        // Cleared at once, before listeners hear of the change; switching back on does not restore
        // it.
        if (state != RadioState::poweredOn) manager.service.reset();
        m_air->report(manager.listener, state);
    }
}

void InMemoryRadio::sight(const Uuid& service, int rssi)
{
    std::lock_guard guard(m_air->lock);
    for (const auto& [id, manager] : m_air->managers) {
        // An empty service equals no service, so idle centrals and a radio that is off are passed
        // over. The match is made now: a scan stopped before the queue runs still gets this
        // sighting.
        if (!manager.central || manager.service != service) continue;
        m_air->queue->post([listener = manager.listener, service, rssi] {
            if (const auto strong = listener.lock()) strong->discovered(service, rssi);
        });
    }
}

bool InMemoryRadio::isAdvertising(const Uuid& service) const
{
    std::lock_guard guard(m_air->lock);
    return std::any_of(m_air->managers.begin(), m_air->managers.end(),
                       [&](const auto& m) { return !m.second.central && m.second.service == service; });
}

bool InMemoryRadio::isScanning(const Uuid& service) const
{
    std::lock_guard guard(m_air->lock);
    return std::any_of(m_air->managers.begin(), m_air->managers.end(),
                       [&](const auto& m) { return m.second.central && m.second.service == service; });
}

int InMemoryRadio::centralsMade() const
{
    std::lock_guard guard(m_air->lock);
    // Counts centrals ever made, so destroying one does not lower it.
    return m_air->centralsMade;
}

} // namespace velmora

/*
 * Replaces real time in tests: callbacks are stored with an absolute due time and run only inside
 * advance(), on the caller's thread. Each request returns a handle, and dropping the handle
 * cancels the callback, so the caller must keep it. Handles hold a plain pointer to the scheduler,
 * which must therefore outlive them.
 */
#pragma once

#include "Velmora/Style/Scheduler.h"

#include <map>
#include <memory>

namespace velmora::app::test {

// Time that moves only when the test says so; callbacks run in time order.
class ManualScheduler final : public Scheduler {
public:
    double now() const override { return m_now; }

    std::unique_ptr<Handle> after(double seconds, std::function<void()> callback) override
    {
        return add(seconds, 0, std::move(callback));
    }
    std::unique_ptr<Handle> every(double interval, std::function<void()> callback) override
    {
        lastInterval = interval;
        return add(interval, interval, std::move(callback));
    }

    // Moves the clock forward, running every callback that falls due.
    void advance(double seconds)
    {
        const double end = m_now + seconds;
        while (true) {
            auto next = m_entries.end();
            for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
                // The small tolerance absorbs rounding in sums such as three advances of 0.1
                // against a delay of 0.3. Strict less-than between entries leaves ties to the
                // lowest id, the one asked for first.
                if (it->second.due <= end + 1e-9 && (next == m_entries.end() || it->second.due < next->second.due)) {
                    next = it;
                }
            }
            if (next == m_entries.end()) {
                break;
            }
            m_now = std::max(m_now, next->second.due);
            const int id = next->first;
            // Copied, and the entry rescheduled or erased before the call, because the callback
            // may cancel its own handle or add entries. With every(0.5) at 100, advance(1.2) runs
            // it at 100.5 and 101.0 and leaves 101.5 due.
            std::function<void()> callback = next->second.callback;
            if (next->second.interval > 0) {
                next->second.due += next->second.interval;
            } else {
                m_entries.erase(next);
            }
            (void)id;
            callback();
        }
        m_now = end;
    }

    size_t pending() const { return m_entries.size(); }
    double lastInterval = 0;

private:
    struct Entry {
        double due;
        double interval;
        std::function<void()> callback;
    };

    class ManualHandle final : public Handle {
    public:
        ManualHandle(ManualScheduler* owner, int id) : m_owner(owner), m_id(id) {}
        ~ManualHandle() override { cancel(); }
        void cancel() override
        {
            if (m_owner != nullptr) {
                // After a one-shot has run this finds nothing to erase, since ids are not reused.
                m_owner->m_entries.erase(m_id);
                m_owner = nullptr;
            }
        }

    private:
        ManualScheduler* m_owner;
        int m_id;
    };

    std::unique_ptr<Handle> add(double delay, double interval, std::function<void()> callback)
    {
        const int id = m_nextId++;
        m_entries[id] = Entry{m_now + delay, interval, std::move(callback)};
        return std::make_unique<ManualHandle>(this, id);
    }

    double m_now = 100.0;
    int m_nextId = 1;
    std::map<int, Entry> m_entries;
};

} // namespace velmora::app::test

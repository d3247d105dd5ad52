/*
 * Provides time and delayed callbacks on top of Qt. One shared scheduler reads its own elapsed
 * timer for the time and returns a handle per scheduled callback, and each handle owns a QTimer.
 * Dropping the handle cancels the timer, so a caller keeps it for as long as the callback is
 * wanted.
 */
#include "Velmora/Style/Scheduler.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace velmora::app {

namespace {

class TimerHandle final : public Scheduler::Handle {
public:
    TimerHandle(double seconds, bool repeating, std::function<void()> callback)
    {
        m_timer = new QTimer();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!repeating);
        // Rounded to whole milliseconds: 0.0166 seconds becomes 17.
        m_timer->setInterval(static_cast<int>(std::lround(seconds * 1000.0)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(callback));
        m_timer->start();
    }
    ~TimerHandle() override { cancel(); }
    void cancel() override
    {
        if (m_timer != nullptr) {
            m_timer->stop();
            // Deleted later, not at once, because the callback may cancel its own handle while the
            // timer is still emitting. The null below lets the destructor cancel again harmlessly.
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }

private:
    QTimer* m_timer = nullptr;
};

class SystemScheduler final : public Scheduler {
public:
    SystemScheduler() { m_clock.start(); }
    double now() const override { return static_cast<double>(m_clock.nsecsElapsed()) / 1e9; }
    std::unique_ptr<Handle> after(double seconds, std::function<void()> callback) override
    {
        return std::make_unique<TimerHandle>(seconds, false, std::move(callback));
    }
    std::unique_ptr<Handle> every(double intervalSeconds, std::function<void()> callback) override
    {
        return std::make_unique<TimerHandle>(intervalSeconds, true, std::move(callback));
    }

private:
    QElapsedTimer m_clock;
};

} // namespace

Scheduler& Scheduler::system()
{
    static SystemScheduler scheduler;
    return scheduler;
}

} // namespace velmora::app

/*
 * Runs tasks on the application's thread through a context object that lives there. post queues a
 * task directly, while after stores it in a map under a token and arms a timer that knows only the
 * token. Firing, cancelling and destruction all go through that map under one lock, so a task
 * removed by one is not run by another.
 */
#include "Velmora/Devices/QtProximityQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace velmora::app {

struct QtProximityQueue::State {
    // Lives on the main thread; its queued calls and timers die with it.
    QObject* context = nullptr;
    std::mutex lock;
    Token next = 1;
    // Timed tasks still armed. A timer whose task is gone here does nothing.
    std::map<Token, std::function<void()>> armed;

    void fire(Token token)
    {
        std::function<void()> task;
        {
            std::lock_guard guard(lock);
            const auto found = armed.find(token);
            if (found == armed.end()) return;
            // The task leaves the map under the lock but runs after its release, so it may itself
            // call after or cancel; a std::mutex cannot be locked twice by one thread.
            task = std::move(found->second);
            armed.erase(found);
        }
        task();
    }
};

namespace {

int milliseconds(double seconds)
{
    if (!(seconds > 0)) return 0; // negative or NaN
    // Rounds up so the wait is not cut short: 0.0012 seconds is 1.2 ms and becomes 2.
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

void arm(const std::shared_ptr<QtProximityQueue::State>& state, ProximityQueue::Token token, int ms)
{
    const std::weak_ptr<QtProximityQueue::State> weak = state;
    QTimer::singleShot(ms, Qt::PreciseTimer, state->context, [weak, token] {
        if (const auto strong = weak.lock()) strong->fire(token);
    });
}

} // namespace

QtProximityQueue::QtProximityQueue() : m_state(std::make_shared<State>())
{
    m_state->context = new QObject();
    // Tasks run on the context's thread. An object can only be moved away from the thread it
    // belongs to, which holds here as it was just made.
    if (QCoreApplication* app = QCoreApplication::instance(); app && m_state->context->thread() != app->thread())
        m_state->context->moveToThread(app->thread());
}

QtProximityQueue::~QtProximityQueue()
{
    {
        std::lock_guard guard(m_state->lock);
        // A context left to deleteLater may still see timers fire; with the map empty they find no
        // task.
        m_state->armed.clear();
    }
    if (m_state->context->thread() == QThread::currentThread()) delete m_state->context;
    else m_state->context->deleteLater();
}

void QtProximityQueue::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(m_state->context, std::move(task), Qt::QueuedConnection);
}

ProximityQueue::Token QtProximityQueue::after(double seconds, std::function<void()> task)
{
    Token token = 0;
    {
        std::lock_guard guard(m_state->lock);
        token = m_state->next++;
        // Stored before the timer is armed, so that even a zero delay finds its task.
        m_state->armed.emplace(token, std::move(task));
    }
    const int ms = milliseconds(seconds);
    // A timer starts on the thread it belongs to; from elsewhere, hand it over.
    if (m_state->context->thread() == QThread::currentThread()) {
        arm(m_state, token, ms);
    } else {
        const std::weak_ptr<State> weak = m_state;
        QMetaObject::invokeMethod(
            m_state->context,
            [weak, token, ms] {
                if (const auto strong = weak.lock()) arm(strong, token, ms);
            },
            Qt::QueuedConnection);
    }
    return token;
}

void QtProximityQueue::cancel(Token token)
{
    std::lock_guard guard(m_state->lock);
    // The timer itself runs on and finds nothing. A token whose task has already run is no longer
    // in the map, and erasing it does nothing.
    m_state->armed.erase(token);
}

} // namespace velmora::app

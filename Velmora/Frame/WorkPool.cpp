#include "Velmora/Frame/WorkPool.h"

#include <QCoreApplication>

#include <atomic>
#include <limits>

namespace velmora::app {

namespace {

QThreadPool* thePool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("velmoraWork"));
        // Most of what runs here waits rather than computes; a cap sized to
        // the cores would make each wait on the ones before it.
        p->setMaxThreadCount(std::numeric_limits<int>::max());
        return p;
    }();
    return pool;
}

// Whether the wait at the application's end is arranged.
std::atomic<bool> waitArranged{false};

void waitAtTheEnd()
{
    // The pool itself stays, with no thread left, for work handed off later
    // (under another application object of the same process, say), which is
    // waited for as that one ends.
    thePool()->waitForDone();
    waitArranged = false;
}

} // namespace

QThreadPool* workPool()
{
    if (!waitArranged.exchange(true)) qAddPostRoutine(&waitAtTheEnd);
    return thePool();
}

QThreadPool& pageWorker()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

} // namespace velmora::app

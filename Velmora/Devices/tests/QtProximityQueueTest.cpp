#include "Velmora/Devices/QtProximityQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// QTRY_* report through QTest's own logger, which is silent under GoogleTest
// (a failed QTRY_VERIFY passes here); the same event-loop wait is used
// through QTest::qWaitFor with GoogleTest's assertions instead.
namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// Tasks record their name and the thread they ran on.
struct Log {
    std::mutex lock;
    std::vector<std::string> names;
    std::vector<QThread*> threads;

    std::function<void()> task(std::string name)
    {
        return [this, name = std::move(name)] {
            std::lock_guard guard(lock);
            names.push_back(name);
            threads.push_back(QThread::currentThread());
        };
    }
    std::vector<std::string> ran()
    {
        std::lock_guard guard(lock);
        return names;
    }
    bool has(const std::string& name)
    {
        const auto all = ran();
        return std::find(all.begin(), all.end(), name) != all.end();
    }
};

// Turns the event loop until a timer of the given delay has fired, so that
// anything due earlier has had its chance to run.
void letTimePass(int ms)
{
    bool passed = false;
    QTimer::singleShot(ms, [&passed] { passed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }, 5000));
}

TEST(QtProximityQueue, postsRunInOrderAfterTheCallAndTimersByTheirDueTime)
{
    QtProximityQueue queue;
    Log log;
    queue.post(log.task("first post"));
    queue.after(0.03, log.task("after 30 ms"));
    queue.after(0.01, log.task("after 10 ms"));
    const auto cancelled = queue.after(0.02, log.task("cancelled, due at 20 ms"));
    queue.cancel(cancelled);
    queue.post(log.task("second post"));
    // Nothing runs inside the calls, even on the main thread.
    EXPECT_TRUE(log.ran().empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return log.has("after 30 ms"); }, 5000));
    // The cancelled task was due before the last one ran, and did not run.
    EXPECT_EQ(log.ran(), (std::vector<std::string>{"first post", "second post", "after 10 ms", "after 30 ms"}));

    // Cancelling what has run, what was cancelled or what never existed does nothing.
    queue.cancel(cancelled);
    queue.cancel(cancelled + 1000);
    letTimePass(10);
    EXPECT_EQ(log.ran().size(), 4u);
}

TEST(QtProximityQueue, delaysBelowZeroRunAtOnceAndHugeOnesDoNotWrapRound)
{
    struct Case {
        const char* name;
        double seconds;
    };
    const Case cases[] = {
        {"zero", 0},
        {"negative", -5},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
    };
    QtProximityQueue queue;
    Log log;
    for (const Case& c : cases) queue.after(c.seconds, log.task(c.name));
    // A delay too long for a timer is held at the longest one, not wrapped round to none.
    const auto huge = queue.after(std::numeric_limits<double>::infinity(), log.task("forever"));
    const auto large = queue.after(1e12, log.task("a very long time"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.ran().size() >= std::size(cases); }, 5000));
    letTimePass(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(log.has(c.name));
    }
    EXPECT_FALSE(log.has("forever"));
    EXPECT_FALSE(log.has("a very long time"));
    queue.cancel(huge);
    queue.cancel(large);
}

TEST(QtProximityQueue, tasksFromAnotherThreadRunOnTheMainThread)
{
    QtProximityQueue queue;
    Log log;
    ProximityQueue::Token armedHere = queue.after(0.02, log.task("cancelled from the worker"));
    std::thread worker([&] {
        queue.post(log.task("posted by the worker"));
        queue.after(0.01, log.task("timed by the worker"));
        const auto cancelled = queue.after(0.01, log.task("armed and cancelled by the worker"));
        queue.cancel(cancelled);
        queue.cancel(armedHere);
    });
    worker.join();

    ASSERT_TRUE(QTest::qWaitFor([&] { return log.has("timed by the worker"); }, 5000));
    letTimePass(30);
    EXPECT_EQ(log.ran(), (std::vector<std::string>{"posted by the worker", "timed by the worker"}));
    for (QThread* thread : log.threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(QtProximityQueue, aQueueMadeOnAnotherThreadStillRunsTasksOnTheMainThread)
{
    std::unique_ptr<QtProximityQueue> queue;
    std::thread maker([&] { queue = std::make_unique<QtProximityQueue>(); });
    maker.join();
    Log log;
    queue->post(log.task("posted"));
    queue->after(0.005, log.task("timed"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.ran().size() == 2; }, 5000));
    for (QThread* thread : log.threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST(QtProximityQueue, tasksNotRunWhenTheQueueGoesAreDropped)
{
    Log log;
    {
        QtProximityQueue queue;
        queue.post(log.task("posted"));
        queue.after(0, log.task("due at once"));
        queue.after(0.01, log.task("due later"));
    }
    letTimePass(40);
    EXPECT_TRUE(log.ran().empty());
}

} } // namespace
} // namespace velmora::app

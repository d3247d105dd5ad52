/*
 * Checks how a piece of work ends for whoever waits on it through afterWork: with a result, a
 * failure, a cancellation, or its owner destroyed first. Each test holds the promise itself and
 * finishes it on its own thread, so the order of events is fixed rather than raced. Events have to
 * be processed before an outcome is judged, either by waiting in ends or by sending the posted
 * ones. The last test ties stop tokens and hand-backs to the same owner's lifetime.
 */
#include "Velmora/Frame/AfterWork.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPromise>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// Work the test finishes by hand, on the test's thread.
template <typename T>
struct Work {
    Work() { promise.start(); }
    QFuture<T> future() { return promise.future(); }
    // A QPromise destroyed unfinished cancels its future, so a Work has to outlive the wait on it.
    QPromise<T> promise;
};

template <typename T>
bool ends(const QFuture<T>& future)
{
    // Waiting this way keeps events running; blocking on the future here would hold up anything
    // posted to this thread. False after 20 seconds.
    return QTest::qWaitFor([&] { return future.isFinished(); }, 20000);
}

TEST(AfterWork, HandsTheResultOnAndCarriesWhatTheContinuationReturns)
{
    QObject owner;
    Work<int> work;
    int seen = 0;
    QFuture<std::string> done = afterWork(&owner, work.future(), [&](int n) {
        seen = n;
        return std::to_string(n * 2);
    });
    work.promise.addResult(21);
    work.promise.finish();
    ASSERT_TRUE(ends(done));
    EXPECT_EQ(seen, 21);
    EXPECT_EQ(done.result(), "42");

    // Work whose continuation returns more work is unwrapped as a future is.
    Work<void> first;
    Work<bool> second;
    // Without unwrap this would be a future of a future, finished as soon as the continuation
    // returned and before second had its result.
    QFuture<bool> chained = afterWork(&owner, first.future(), [&] { return second.future(); }).unwrap();
    first.promise.finish();
    second.promise.addResult(true);
    second.promise.finish();
    ASSERT_TRUE(ends(chained));
    EXPECT_TRUE(chained.result());
}

TEST(AfterWork, AnOwnerGoneIsNeverCalledAndItsFutureIsCancelled)
{
    auto owner = std::make_unique<QObject>();
    Work<int> work;
    bool called = false;
    QFuture<void> done = afterWork(owner.get(), work.future(), [&](int) { called = true; });
    owner.reset();
    work.promise.addResult(1);
    work.promise.finish();
    // Gives a call queued by mistake its chance to run before the flag is read.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(called);
    EXPECT_TRUE(done.isFinished());
    EXPECT_TRUE(done.isCanceled());
}

TEST(AfterWork, FailedOrCancelledWorkPassesThatOnWithoutTheContinuation)
{
    QObject owner;
    bool called = false;
    Work<int> throwing;
    QFuture<void> failed = afterWork(&owner, throwing.future(), [&](int) { called = true; });
    throwing.promise.setException(std::make_exception_ptr(std::runtime_error("lost")));
    throwing.promise.finish();
    ASSERT_TRUE(ends(failed));
    // Already finished, so this does not block: it only rethrows the stored exception.
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);

    Work<int> dropped;
    QFuture<void> cancelled = afterWork(&owner, dropped.future(), [&](int) { called = true; });
    dropped.future().cancel();
    // Cancelling only marks the future; it counts as finished once the promise finishes.
    dropped.promise.finish();
    ASSERT_TRUE(ends(cancelled));
    EXPECT_TRUE(cancelled.isCanceled());
    // Both cases above share the flag, so this covers the failed work too.
    EXPECT_FALSE(called);

    // A continuation that takes the future itself hears of either.
    Work<int> told;
    QFuture<bool> heard = afterWork(&owner, told.future(), [](QFuture<int> f) { return f.isCanceled(); });
    told.future().cancel();
    told.promise.finish();
    ASSERT_TRUE(ends(heard));
    EXPECT_TRUE(heard.result());

    // What the continuation throws goes on to the future returned.
    Work<void> plain;
    QFuture<void> thrown = afterWork(&owner, plain.future(), [] { throw std::runtime_error("no"); });
    plain.promise.finish();
    ASSERT_TRUE(ends(thrown));
    EXPECT_THROW(thrown.waitForFinished(), std::runtime_error);
}

TEST(AfterWork, TheOwnersGoingStopsItsWorkAndClosesItsHandBacks)
{
    auto owner = std::make_unique<QObject>();
    const std::stop_token first = stopWithOwner(owner.get());
    const std::stop_token second = stopWithOwner(owner.get());
    const HandBack back(owner.get());
    int delivered = 0;
    // Delivered once while the owner lives, so a count that stays at 1 later means calls were
    // dropped, not that none ever arrive.
    back([&] { ++delivered; });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(first.stop_requested());

    // No events run between this call and the reset, so it is still queued when the owner goes.
    back([&] { ++delivered; });
    owner.reset();
    EXPECT_TRUE(first.stop_requested());
    EXPECT_TRUE(second.stop_requested());
    // Posted before the owner went, and after: neither arrives.
    back([&] { ++delivered; });
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered, 1);
}

} } // namespace
} // namespace velmora::app

#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace velmora::app {

namespace afterWorkDetail {

// What `then` is called with, as a continuation would be: the finished future
// itself when it takes one, else the work's result (nothing for void work).
template <typename T, typename F>
inline constexpr bool takesFuture = std::is_invocable_v<F, QFuture<T>>;

template <typename T, typename F, bool = takesFuture<T, F>, bool = std::is_void_v<T>>
struct Result;
template <typename T, typename F, bool isVoid>
struct Result<T, F, true, isVoid> {
    using type = std::invoke_result_t<F, QFuture<T>>;
};
template <typename T, typename F>
struct Result<T, F, false, true> {
    using type = std::invoke_result_t<F>;
};
template <typename T, typename F>
struct Result<T, F, false, false> {
    using type = std::invoke_result_t<F, T>;
};

template <typename R, typename Call>
void settle(QPromise<R>& promise, Call&& call)
{
    try {
        if constexpr (std::is_void_v<R>) {
            call();
        } else {
            promise.addResult(call());
        }
    } catch (...) {
        promise.setException(std::current_exception());
    }
    promise.finish();
}

} // namespace afterWorkDetail

// Hands what `work` gave to `then`, on the owner's thread once the work is
// done, and never once the owner is gone. The future returned carries what
// `then` returns; it is cancelled with the owner, and work that threw or was
// cancelled passes that on without calling `then` (unless `then` takes the
// finished future itself, as a continuation may). QFuture::then with a context
// object reads that object from the worker thread unguarded, so an owner
// destroyed just as its work ended was sent the result after it had been
// freed. Here a watcher that is the owner's child carries the result, and goes
// with it.
template <typename T, typename F>
auto afterWork(QObject* owner, QFuture<T> work, F then)
{
    using R = typename afterWorkDetail::Result<T, F>::type;
    auto promise = std::make_shared<QPromise<R>>();
    promise->start();
    QFuture<R> done = promise->future();
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, promise, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         QFuture<T> finished = watcher->future();
                         if constexpr (afterWorkDetail::takesFuture<T, F>) {
                             afterWorkDetail::settle(*promise, [&] { return then(finished); });
                         } else if (finished.isCanceled()) {
                             // No result: its exception, if any, goes on to
                             // the future returned, else that is cancelled.
                             try {
                                 finished.waitForFinished();
                                 promise->future().cancel();
                             } catch (...) {
                                 promise->setException(std::current_exception());
                             }
                             promise->finish();
                         } else if constexpr (std::is_void_v<T>) {
                             afterWorkDetail::settle(*promise, [&] { return then(); });
                         } else if constexpr (std::is_copy_constructible_v<T>) {
                             afterWorkDetail::settle(*promise, [&] { return then(finished.result()); });
                         } else {
                             afterWorkDetail::settle(*promise, [&] { return then(finished.takeResult()); });
                         }
                     });
    watcher->setFuture(std::move(work));
    return done;
}

// A token whose stop is asked for once `owner` is gone, for work that is the
// owner's alone and has no reason to go on without it.
std::stop_token stopWithOwner(QObject* owner);

// Hands calls made on a worker thread to the owner's thread, in the order
// they were made, and drops those made once the owner is going: the owner is
// posted to only while it is known to live, under a lock its going takes, so
// a worker never reads a freed owner; what was posted and not yet delivered
// goes with it. Copies share the owner; make one on the owner's thread.
class HandBack {
public:
    explicit HandBack(QObject* owner);

    template <typename F>
    void operator()(F call) const
    {
        std::lock_guard guard(m_box->lock);
        if (m_box->owner) QMetaObject::invokeMethod(m_box->owner, std::move(call), Qt::QueuedConnection);
    }

    struct Box {
        std::mutex lock;
        QObject* owner = nullptr;
    };

private:
    std::shared_ptr<Box> m_box;
};

// Lets go of a hold on an object on the next turn of the event loop, so that
// an object whose own callback drops its last holder is not destroyed inside
// it. Holds still pending when the application ends are let go first in its
// clean-up, before Qt clears its pending events under a lock the object's
// watchers would wait on as they go.
void letGoSoon(std::shared_ptr<QObject> held);

} // namespace velmora::app

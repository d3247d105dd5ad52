#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace velmora::app {

// Hands what `work` gave to `then`, on the owner's thread once the work is
// done, and never once the owner is gone; the future returned is finished
// then (or cancelled with the owner). QFuture::then with a context object
// reads that object from the worker thread unguarded, so an owner destroyed
// just as its work ended was sent the result after it had been freed. Here a
// watcher that is the owner's child carries the result, and goes with it.
template <typename T, typename F>
QFuture<void> afterWork(QObject* owner, QFuture<T> work, F then)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    auto* watcher = new QFutureWatcher<T>(owner);
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, promise, then = std::move(then)]() mutable {
                         watcher->deleteLater();
                         // Work that threw or was cancelled has no result:
                         // its exception, if any, goes on to the future
                         // returned, as a continuation would pass it on.
                         if (watcher->future().isCanceled()) {
                             try {
                                 watcher->future().waitForFinished();
                             } catch (...) {
                                 promise->setException(std::current_exception());
                             }
                             promise->finish();
                             return;
                         }
                         if constexpr (std::is_void_v<T>) {
                             then();
                         } else {
                             then(watcher->future().takeResult());
                         }
                         promise->finish();
                     });
    watcher->setFuture(std::move(work));
    return done;
}

} // namespace velmora::app

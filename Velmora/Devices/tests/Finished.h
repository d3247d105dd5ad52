#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

namespace velmora::app::test {

// Runs the event loop until the future has finished (at most 20 s); whether
// it did.
template <typename Future> bool finished(const Future& future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished();
}

} // namespace velmora::app::test

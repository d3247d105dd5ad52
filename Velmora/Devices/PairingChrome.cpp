#include "Velmora/Devices/PairingChrome.h"

#include "VelmoraVault/Directory/Sleeper.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QLayout>
#include <QWidget>

#include <thread>

namespace velmora::app {

void swapIn(QWidget* owner, QWidget*& shown, QWidget* fresh)
{
    if (shown) {
        // The layout hands back the item that held the old content; it is
        // ours to delete.
        delete shown->parentWidget()->layout()->replaceWidget(shown, fresh);
        shown->hide();
        // The old content may hold the button whose click is being handled.
        shown->deleteLater();
    } else {
        owner->layout()->addWidget(fresh);
    }
    shown = fresh;
}

std::shared_ptr<Sleeper> realSleeper()
{
    // The shared sleeper lives for the process; nothing is deleted.
    return std::shared_ptr<Sleeper>(&ThreadSleeper::shared(), [](Sleeper*) {});
}

PairingFollow::~PairingFollow() { stop(); }

void PairingFollow::start(Work work)
{
    stop();
    m_stop = std::make_shared<std::stop_source>();
    m_running = std::make_shared<std::atomic<bool>>(true);
    // Detached: a stopped follow may still be inside a call to the identity,
    // and the window must not wait for it. It ends at its next check.
    std::thread([work = std::move(work), stop = m_stop, running = m_running] {
        work(stop->get_token());
        running->store(false);
    }).detach();
}

void PairingFollow::stop()
{
    if (m_stop) m_stop->request_stop();
}

bool PairingFollow::running() const { return m_running && m_running->load(); }

void PairingFollow::deliver(const QPointer<QObject>& guard, std::stop_token stop, std::function<void()> apply)
{
    // Posted to the application, which outlives every screen: the screen
    // itself may be going away on the main thread meanwhile.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, stop = std::move(stop), apply = std::move(apply)] {
            // Checked here, on the main thread, where follows are stopped:
            // an answer that was on its way when its follow stopped is dropped.
            if (!guard || stop.stop_requested()) return;
            apply();
        },
        Qt::QueuedConnection);
}

} // namespace velmora::app

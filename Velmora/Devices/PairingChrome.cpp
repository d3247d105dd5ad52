#include "Velmora/Devices/PairingChrome.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Style/Buttons.h"
#include "VelmoraVault/Directory/Sleeper.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QVBoxLayout>

#include <thread>

namespace velmora::app {

QString wordingText(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

void swapIn(QWidget* owner, QWidget*& shown, QWidget* fresh)
{
    if (shown) {
        shown->parentWidget()->layout()->replaceWidget(shown, fresh);
        shown->hide();
        // The old content may hold the button whose click is being handled.
        shown->deleteLater();
    } else {
        owner->layout()->addWidget(fresh);
    }
    shown = fresh;
}

QVBoxLayout* pairingStack(QWidget* widget, int spacing)
{
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

Lede* pairingLede(const QString& headline, const std::optional<QString>& sentence, DeviceWords::Tone tone,
                  const char* name)
{
    auto* lede = new Lede(headline, sentence, tone, pairingLedeSize);
    lede->setObjectName(QString::fromLatin1(name));
    return lede;
}

GoButton* pairingGo(const QString& title, Tint tint, bool enabled, std::function<void()> action, const char* name)
{
    auto* button = new GoButton(title, tint, enabled, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

TinyButton* pairingTiny(const QString& title, std::function<void()> action, const char* name)
{
    auto* button = new TinyButton(title, PaletteMember::inkQuiet, true, std::nullopt, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

Details* pairingDetails(const std::vector<DevicesWords::Line>& lines)
{
    auto* details = new Details(QStringLiteral("Details"), new ToneLines(lines));
    details->setObjectName(QStringLiteral("details"));
    return details;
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

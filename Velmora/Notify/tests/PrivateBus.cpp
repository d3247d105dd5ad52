#include "Velmora/Notify/tests/PrivateBus.h"

#include <QDBusConnectionInterface>

namespace velmora::app::test {

PrivateBus::PrivateBus()
{
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000)) return;
    while (m_daemon.state() == QProcess::Running && !m_daemon.canReadLine()) m_daemon.waitForReadyRead(5000);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    const_cast<QStringList&>(m_names).append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool NotificationServer::install(QDBusConnection bus)
{
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint NotificationServer::Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints, int)
{
    m_shown.append(Shown{m_next, summary, body, actions, hints});
    return m_next++;
}

} // namespace velmora::app::test

#include "Velmora/Notify/tests/PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>

namespace velmora::app::test {

namespace {

// Compares sizes in UTF-8 bytes, not characters, so a partial write counts as a failure.
bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text.toUtf8()) == text.toUtf8().size();
}

} // namespace

// Each failed step returns early and leaves the address unset, so a test has to check started()
// before it connects.
PrivateBus::PrivateBus(const QList<Startable>& startable)
{
    if (!m_folder.isValid()) return;
    const QString services = m_folder.filePath(QStringLiteral("services"));
    if (!QDir().mkpath(services)) return;
    for (const Startable& one : startable) {
        QStringList exec{one.program};
        exec << one.arguments;
        // With /bin/sleep and the argument 15 the last line becomes Exec=/bin/sleep 15. The parts
        // are joined by plain spaces without quoting, so neither the program path nor an argument
        // may contain one.
        const QString text = QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(one.name, exec.join(QLatin1Char(' ')));
        if (!writeFile(services + QLatin1Char('/') + one.name + QStringLiteral(".service"), text)) return;
    }
    // The session bus's rules and limits (many calls may wait for their
    // answers at once), with none of the computer's own services.
    const QString config = m_folder.filePath(QStringLiteral("bus.conf"));
    const QString rules = QStringLiteral(
                              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=%1</listen>"
                              "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                              "<limit name=\"max_incoming_bytes\">1000000000</limit>"
                              "<limit name=\"max_outgoing_bytes\">1000000000</limit>"
                              "<limit name=\"max_message_size\">1000000000</limit>"
                              "<limit name=\"service_start_timeout\">120000</limit>"
                              "<limit name=\"max_completed_connections\">100000</limit>"
                              "<limit name=\"max_connections_per_user\">100000</limit>"
                              "<limit name=\"max_names_per_connection\">50000</limit>"
                              "<limit name=\"max_match_rules_per_connection\">50000</limit>"
                              "<limit name=\"max_replies_per_connection\">50000</limit></busconfig>\n")
                              .arg(m_folder.path(), services);
    if (!writeFile(config, rules)) return;
    // Without forking, the daemon stays this object's child process and can be ended by the
    // destructor. The socket gets a generated name in the folder, so the printed address is the
    // way to learn it.
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(5000)) return;
    while (m_daemon.state() == QProcess::Running && !m_daemon.canReadLine()) m_daemon.waitForReadyRead(5000);
    // Reached when a line is ready or the daemon has ended; in the second case there may be
    // nothing to read and the address stays empty.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    // Asks first and kills after three seconds. The last wait collects the ended process before
    // the members are destroyed.
    if (!m_daemon.waitForFinished(3000)) m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

QDBusConnection PrivateBus::connect(const QString& name) const
{
    // Remembered so that the destructor can close the connection. Names are shared across the
    // process, so each caller needs its own.
    const_cast<QStringList&>(m_names).append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool NotificationServer::install(QDBusConnection bus)
{
    // The object is exported before the name is taken, so a client that sees the name appear can
    // call it at once.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint NotificationServer::Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints, int)
{
    // The entry carries the same number the caller gets back, so a test can match the two. Each
    // call adds an entry with a new number.
    m_shown.append(Shown{m_next, summary, body, actions, hints});
    return m_next++;
}

} // namespace velmora::app::test

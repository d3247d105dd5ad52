// A notification server for the tests of one the bus starts on demand: it
// takes the notification name on the bus that started it and writes the
// body of each notification it is asked to show, one a line, to the file
// named by its only argument. It ends when that bus goes.

#include "Velmora/Notify/tests/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QTimer>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    QDBusConnection bus = QDBusConnection::sessionBus();
    velmora::app::test::NotificationServer server;
    if (!server.install(bus)) return 1;
    QFile shown(QString::fromLocal8Bit(argv[1]));
    if (!shown.open(QIODevice::WriteOnly | QIODevice::Append)) return 1;
    qsizetype written = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &app, [&] {
        for (; written < server.shown().size(); ++written) {
            shown.write(server.shown()[written].body.toUtf8() + '\n');
            shown.flush();
        }
        if (!bus.isConnected()) app.quit();
    });
    look.start(20);
    return app.exec();
}

// A program of the sanitizer build's own tests of its leak suppressions
// (leaks.supp): connects to the session bus as the application does. Run on
// an X display with no session bus named, libdbus tries to start one for the
// display, fails, and leaks the buffer it read the failure into; the leak
// check passes only when the suppressions name where libdbus read it.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::printf("connected to the session bus: %s\n", QDBusConnection::sessionBus().isConnected() ? "yes" : "no");
    return 0;
}

#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Shell/MacAppDelegate.h"
#include "Velmora/Shell/MacHome.h"
#include "Velmora/Shell/SingleInstance.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Platform/PrivateFolder.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

int main(int argc, char** argv)
{
    // Before anything, the toolkit included, can write a file: whatever the
    // umask this start inherited, what any library makes is this user's alone.
    velmora::makeNewFilesPrivate();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // "-prove-update" asks the updater for a proof run; it names no file.
    QStringList files = QApplication::arguments().mid(1);
    files.removeAll(QStringLiteral("-prove-update"));
    // A copy already runs for this user: it takes the files and this start
    // ends. A start that can make sure of neither stops rather than run
    // beside another copy on the same stores. A wait of more than a moment
    // is told to the person, who may close it.
    velmora::app::SingleInstance instance;
    switch (instance.startTelling(velmora::app::VelmoraMacApp::fileURLs(files))) {
    case velmora::app::SingleInstance::Start::running: break;
    case velmora::app::SingleInstance::Start::handedOver:
    case velmora::app::SingleInstance::Start::stopped: return 0;
    case velmora::app::SingleInstance::Start::refused:
        std::fprintf(stderr, "%s\n", instance.refusal().toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("Velmora"), instance.refusal());
        return 1;
    }
    velmora::app::Typeface::registerBrandFonts();
    velmora::app::Palette::settleApplication();
    velmora::app::HelpButton::installInScreens();

    velmora::app::VelmoraMacApp velmora;
    QObject::connect(&instance, &velmora::app::SingleInstance::received, &app, [&velmora](const QList<QUrl>& urls) {
        velmora::app::SingleInstance::bringForward(velmora.window());
        if (!urls.isEmpty()) velmora.delegate().openURLs(urls);
    });
    QApplication::setQuitOnLastWindowClosed(velmora.delegate().applicationShouldTerminateAfterLastWindowClosed());
    velmora.launch(files);
    // The window is up: a later start is answered from the event loop now.
    // Until here it was told that this copy is starting, and waited.
    instance.ready();
    return velmora::app::VelmoraMacApp::exec();
}

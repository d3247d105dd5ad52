#include "Velmora/Shell/MacAppDelegate.h"
#include "Velmora/Shell/MacHome.h"
#include "Velmora/Shell/SingleInstance.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Typeface.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // "-prove-update" asks the updater for a proof run; it names no file.
    QStringList files = QApplication::arguments().mid(1);
    files.removeAll(QStringLiteral("-prove-update"));
    // A copy already runs for this user: it takes the files and this start ends.
    if (velmora::app::SingleInstance::handOver(velmora::app::VelmoraMacApp::fileURLs(files))) return 0;
    velmora::app::Typeface::registerBrandFonts();
    velmora::app::Palette::settleApplication();

    velmora::app::VelmoraMacApp velmora;
    velmora::app::SingleInstance instance;
    instance.listen();
    QObject::connect(&instance, &velmora::app::SingleInstance::received, &app, [&velmora](const QList<QUrl>& urls) {
        velmora.window().raise();
        velmora.window().activateWindow();
        if (!urls.isEmpty()) velmora.delegate().openURLs(urls);
    });
    QApplication::setQuitOnLastWindowClosed(velmora.delegate().applicationShouldTerminateAfterLastWindowClosed());
    velmora.launch(files);
    return QApplication::exec();
}

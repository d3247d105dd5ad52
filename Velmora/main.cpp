#include "Velmora/Shell/MacAppDelegate.h"
#include "Velmora/Shell/VelmoraMacApp.h"
#include "Velmora/Style/Typeface.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    velmora::app::Typeface::registerBrandFonts();

    velmora::app::VelmoraMacApp velmora;
    QApplication::setQuitOnLastWindowClosed(velmora.delegate().applicationShouldTerminateAfterLastWindowClosed());
    // "-prove-update" asks the updater for a proof run; it names no file.
    QStringList files = QApplication::arguments().mid(1);
    files.removeAll(QStringLiteral("-prove-update"));
    velmora.launch(files);
    return QApplication::exec();
}

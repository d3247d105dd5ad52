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
    velmora.launch(QApplication::arguments().mid(1));
    return QApplication::exec();
}

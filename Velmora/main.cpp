#include "Velmora/Shell/HomeWindow.h"
#include "Velmora/Style/Typeface.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setQuitOnLastWindowClosed(true);
    velmora::app::Typeface::registerBrandFonts();

    velmora::app::HomeWindow window;
    window.show();
    return QApplication::exec();
}

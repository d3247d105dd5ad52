#pragma once

// Grabs a device-screen widget on paper, light and dark, into PNG files
// under the build tree for review by eye.

#include "Velmora/Style/Palette.h"
#include "Velmora/Style/tests/ScreenCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

namespace velmora::app::test {

using gallery::PaperPanel;

// Makes the widget twice (once per appearance) and saves <name>-light.png
// and <name>-dark.png; true when both were written.
inline bool grabLightAndDark(const QString& name, int width, const std::function<QWidget*()>& make)
{
    bool written = true;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        PaperPanel panel(make(), width);
        Palette::force(&panel, appearance);
        panel.show();
        // Let openings fade in before the picture is taken.
        QTest::qWait(300);
        const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        written = gallery::grabAndCheck(panel, name + suffix) && written;
    }
    return written;
}

} // namespace velmora::app::test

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

class PaperPanel : public QWidget {
public:
    PaperPanel(QWidget* inside, int width)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 16, 24, 16);
        // Sized by its height at the panel's width, not by its narrowest form.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(inside);
        layout->addStretch(1);
        setFixedWidth(width);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
    }
};

// Makes the widget twice (once per appearance) and saves <name>-light.png
// and <name>-dark.png; true when both were written.
inline bool grabLightAndDark(const QString& name, int width, const std::function<QWidget*()>& make)
{
    bool written = true;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        PaperPanel panel(make(), width);
        Palette::force(&panel, appearance);
        const int height = panel.layout()->totalHeightForWidth(width);
        panel.resize(width, height > 0 ? height : panel.sizeHint().height());
        panel.show();
        // Let openings fade in before the picture is taken.
        QTest::qWait(300);
        const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        written = gallery::grabAndCheck(panel, name + suffix) && written;
    }
    return written;
}

} // namespace velmora::app::test

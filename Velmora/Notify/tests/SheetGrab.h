#pragma once

// Saves a sheet as the person sees it, at the sheet frame's ideal size, into
// the build tree's gallery for review by eye.

#include "Velmora/Shell/MacSheet.h"

#include <QDir>
#include <QTest>
#include <QWidget>

namespace velmora::app::test {

inline bool grabSheet(QWidget& view, const QString& name)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR);
    if (!QDir().mkpath(folder)) return false;
    view.resize(MacSheet::idealWidth, MacSheet::idealHeight);
    view.show();
    QTest::qWait(50);
    const QImage image = view.grab().toImage();
    return !image.isNull() && image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace velmora::app::test

#pragma once

// Saves a sheet as the person sees it, at the sheet frame's ideal size, in
// both appearances, into the build tree's gallery for review by eye.

#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/tests/ScreenCheck.h"

#include <QDir>
#include <QTest>
#include <QWidget>

namespace velmora::app::test {

inline bool grabSheet(QWidget& view, const QString& name)
{
    view.resize(MacSheet::idealWidth, MacSheet::idealHeight);
    view.show();
    QTest::qWait(50);
    return gallery::grabBoth(view, name);
}

} // namespace velmora::app::test

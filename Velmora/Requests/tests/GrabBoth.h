#pragma once

// Saves a request screen as it stands, light and then dark, into the build
// tree's gallery for review by eye.

#include "Velmora/Style/Palette.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace velmora::app::gallery {

inline void grabBoth(QWidget& view, const QString& name)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    QCoreApplication::processEvents();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Palette::force(&view, appearance);
        const QString file = folder + QLatin1Char('/') + name
                             + (appearance == Appearance::light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png"));
        EXPECT_TRUE(view.grab().save(file)) << file.toStdString();
    }
    Palette::force(&view, std::nullopt);
}

} // namespace velmora::app::gallery

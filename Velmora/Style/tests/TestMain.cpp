#include "Velmora/Style/Typeface.h"

#include <QApplication>
#include <gtest/gtest.h>

// Widget tests need one application object; they always run offscreen.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#ifdef VELMORA_TEST_SCALE_FACTOR
    qputenv("QT_SCALE_FACTOR", VELMORA_TEST_SCALE_FACTOR);
#endif
    QApplication app(argc, argv);
    velmora::app::Typeface::registerBrandFonts();
    return RUN_ALL_TESTS();
}

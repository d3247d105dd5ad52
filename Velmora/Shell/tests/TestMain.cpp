#include "Velmora/Frame/HowItWorks.h"
#include "Velmora/Style/Typeface.h"
#include "Velmora/Update/Updater.h"
#include "VelmoraVault/Platform/Defaults.h"

#include <QApplication>
#include <QTemporaryDir>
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
    velmora::app::HelpButton::installInScreens();
    // The shell's updater talks to no real host in tests and keeps its files
    // in a folder of this run: a closed local port stands in for the feed.
    QTemporaryDir updates;
    velmora::app::Updater::Setup setup;
    setup.origin = QStringLiteral("http://127.0.0.1:9");
    setup.tempFolder = updates.path().toStdString();
    setup.mountsRecord = setup.tempFolder / "update-mounts.txt";
    setup.defaults = std::make_shared<velmora::MemoryDefaults>();
    velmora::app::Updater::configureShared(setup);
    return RUN_ALL_TESTS();
}

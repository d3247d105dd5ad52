/*
 * Drives the scan-log settings view through mouse clicks and checks its readouts, its buttons, the
 * stored switch and the entry folders on disk. Each view test builds a Harness with a temporary
 * folder and in-memory defaults, then calls make(), which must come before settings(), keeping()
 * or press() because those go through the view. Entries are written straight to the folder, so the
 * tests build the view afterwards or call refresh() before relying on them.
 */
#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Scanner/ScanLogView.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "tests/support/common/TempHome.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
namespace fs = std::filesystem;

namespace {

// `count` entry folders holding `bytesEach` bytes in one file each.
void fill(const fs::path& folder, int count, std::int64_t bytesEach)
{
    // Suffixes start at 100 so that names keep one width and sort in the order they were made, up
    // to 900 entries.
    for (int i = 0; i < count; ++i) {
        const fs::path entry = folder / ("20260101-000000-" + std::to_string(100 + i));
        fs::create_directories(entry);
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before anything measures the folder.
        std::ofstream(entry / "still.png", std::ios::binary) << std::string(static_cast<std::size_t>(bytesEach), 'x');
    }
}

// Members are built top to bottom and destroyed in reverse: folder needs home first, and the view
// goes before the temporary folder it works in.
struct Harness {
    velmora::test::TempHome home;
    std::shared_ptr<MemoryDefaults> defaults = std::make_shared<MemoryDefaults>();
    fs::path folder = home.root() / "scan-log";
    std::unique_ptr<ScanLogView> view;

    void make()
    {
        view = std::make_unique<ScanLogView>(defaults, std::make_unique<ScanLog>(folder));
        view->resize(600, 760);
        view->show();
        QCoreApplication::processEvents();
    }
    ScanLogSettings& settings() { return *view->settings(); }
    QString keeping() { return settings().keepingReadout()->valueText()->text(); }
    QString kept() { return settings().keptReadout()->valueText()->text(); }
    void press(TinyButton* button)
    {
        // A failed assertion leaves press() alone, not the calling test, so a missing button is
        // reported and the click skipped.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(ScanLogViewTest, TheSwitchStartsOffAndIsStored)
{
    Harness h;
    h.make();
    EXPECT_EQ(h.keeping(), QStringLiteral("no"));
    EXPECT_EQ(h.settings().keepingReadout()->valueText()->tint(), Tint(PaletteMember::inkSoft));
    EXPECT_EQ(h.settings().toggleButton()->titleText()->text(), QStringLiteral("Keep them"));
    // Off comes from the absence of a stored value; nothing is written until the button is
    // pressed.
    EXPECT_FALSE(h.defaults->object(ScanLog::enabledKey));

    h.press(h.settings().toggleButton());
    EXPECT_EQ(h.defaults->object(ScanLog::enabledKey), Defaults::Value(true));
    EXPECT_EQ(h.keeping(), QStringLiteral("yes"));
    EXPECT_EQ(h.settings().keepingReadout()->valueText()->tint(), Tint(PaletteMember::ink));
    EXPECT_EQ(h.settings().toggleButton()->titleText()->text(), QStringLiteral("Stop keeping them"));

    // Turning it off keeps what is kept.
    fill(h.folder, 2, 10);
    h.settings().refresh();
    h.press(h.settings().toggleButton());
    EXPECT_EQ(h.defaults->object(ScanLog::enabledKey), Defaults::Value(false));
    EXPECT_EQ(ScanLog(h.folder).usage().count, 2);
}

TEST(ScanLogViewTest, CountsAndClearing)
{
    Harness h;
    // A missing folder counts as empty: nothing to clear.
    h.make();
    EXPECT_EQ(h.kept(), QStringLiteral("nothing"));
    EXPECT_EQ(h.settings().clearButton(), nullptr);

    h.defaults->set(ScanLog::enabledKey, true);
    fill(h.folder, 12, 350000);
    h.make();
    // 12 × 350000 bytes is 4,200,000, shown as 4.2 MB, so megabytes are counted in millions.
    EXPECT_EQ(h.kept(), QString::fromUtf8("12 of 30 \u00b7 4.2 MB"));
    EXPECT_EQ(h.keeping(), QStringLiteral("yes"));
    ASSERT_NE(h.settings().clearButton(), nullptr);
    EXPECT_EQ(h.settings().clearButton()->titleText()->tint(), Tint(PaletteMember::negative));

    EXPECT_TRUE(velmora::app::gallery::grabBoth(*h.view, QStringLiteral("scan-log")));

    h.press(h.settings().clearButton());
    EXPECT_EQ(h.kept(), QStringLiteral("nothing"));
    EXPECT_EQ(h.settings().clearButton(), nullptr);
    EXPECT_EQ(h.keeping(), QStringLiteral("yes"));
    EXPECT_EQ(h.defaults->object(ScanLog::enabledKey), Defaults::Value(true));
    EXPECT_TRUE(ScanLog(h.folder).entries().empty());
}

TEST(ScanLogViewTest, Words)
{
    EXPECT_EQ(ScanLogWords::kept({0, 0}), QStringLiteral("nothing"));
    EXPECT_EQ(ScanLogWords::kept({1, 999}), QString::fromUtf8("1 of 30 \u00b7 999 bytes"));
    EXPECT_TRUE(ScanLogWords::note().contains(QStringLiteral("It keeps the last 30, on this Mac only")));
    EXPECT_TRUE(ScanLogWords::note().endsWith(QStringLiteral("Nothing is sent anywhere.")));
}

} } // namespace

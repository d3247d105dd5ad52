// Runs on a real X server under a window manager (tests/desktop/under-openbox),
// where the keyboard goes to the window the window manager focuses, and keys
// are typed through the X server rather than handed to a widget.
#include "Velmora/Frame/DialogPresenceGate.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/Buttons.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using namespace velmora::app;
using velmora::PresenceAnswer;
using velmora::PresenceRequest;

constexpr int kPatience = 10000;

QString windowName(QWidget* window)
{
    return window == nullptr ? QStringLiteral("none") : window->objectName();
}

// Asks through the gate from a worker thread, as a key about to sign does,
// types `key` on the X server once the box has the keyboard, and returns what
// the question was answered.
::testing::AssertionResult answerWithKey(DialogPresenceGate& gate, QWidget& home, const char* key,
                                         PresenceAnswer& answer)
{
    std::promise<PresenceAnswer> promised;
    std::future<PresenceAnswer> answered = promised.get_future();
    std::thread asker([&] { promised.set_value(gate.ask(PresenceRequest{"Sign the answer", false})); });
    const auto isAnswered = [&] { return answered.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; };
    QPointer<QMessageBox> box;
    const bool shown = QTest::qWaitFor(
        [&] {
            for (QMessageBox* found : home.findChildren<QMessageBox*>(QStringLiteral("presenceDialog")))
                if (found->isVisible()) box = found;
            return box != nullptr;
        },
        kPatience);
    const bool focused = shown && QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }, kPatience);
    const QString keyboard = windowName(QApplication::activeWindow());
    const QString over = windowName(box ? box->parentWidget() : nullptr);
    if (focused) QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QLatin1String(key)});
    const bool obeyed = focused && QTest::qWaitFor(isAnswered, kPatience);
    // A box that never took the keyboard is declined by hand, so that the
    // asking thread ends.
    if (!obeyed && box) box->reject();
    if (!QTest::qWaitFor(isAnswered, kPatience)) {
        asker.detach();
        return ::testing::AssertionFailure() << "the question was never answered";
    }
    asker.join();
    answer = answered.get();
    if (!shown) return ::testing::AssertionFailure() << "no box was shown";
    if (!focused)
        return ::testing::AssertionFailure() << "the box over " << over.toStdString()
                                           << " never got the keyboard, which stayed with " << keyboard.toStdString();
    if (!obeyed) return ::testing::AssertionFailure() << "the box had the keyboard but " << key << " did nothing";
    return ::testing::AssertionSuccess();
}

TEST(PresenceBoxDesktopTest, ABoxAskedAsASheetOpensTakesEscapeAndReturn)
{
    QMainWindow home;
    home.setObjectName(QStringLiteral("home"));
    home.resize(900, 700);
    home.show();
    home.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&home));
    DialogPresenceGate gate;
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        layout->addWidget(new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {}));
        QPointer<MacSheet> sheet = new MacSheet(content, &home);
        sheet->setObjectName(QStringLiteral("sheet"));
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        // The question comes at once, while the window manager still has the
        // keyboard on the home window below the sheet; the second comes as
        // the first box goes, while the keyboard is on its way back.
        sheet->open();
        PresenceAnswer answer = PresenceAnswer::unavailable;
        ASSERT_TRUE(answerWithKey(gate, home, "Escape", answer));
        EXPECT_EQ(answer, PresenceAnswer::cancel);
        ASSERT_TRUE(answerWithKey(gate, home, "Return", answer));
        EXPECT_EQ(answer, PresenceAnswer::allow);
        ASSERT_FALSE(sheet.isNull());
        EXPECT_TRUE(sheet->isVisible());
        // Once the box has gone the keyboard is the sheet's again, so the
        // person can go on from the keyboard where they were.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == sheet; }, kPatience))
            << "the keyboard stayed with " << windowName(QApplication::activeWindow()).toStdString();
        sheet->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, kPatience));
    }
}

} // namespace

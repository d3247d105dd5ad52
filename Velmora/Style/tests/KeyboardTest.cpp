// Every kind of control in the kit, driven by the keyboard alone: Tab puts
// a mark on it that a person can see in either appearance, and Enter,
// Return and Space each press it once.
#include "Velmora/Style/tests/ScreenCheck.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/KeyboardMark.h"
#include "Velmora/Style/KitCheckBox.h"
#include "Velmora/Style/KitScrollBar.h"
#include "Velmora/Style/KitSwitch.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

namespace {

struct Kind {
    const char* name;
    std::function<QAbstractButton*()> make;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list = {
        {"tiny button", [] { return new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt, {}); }},
        {"quiet tiny button", [] { return new TinyButton(QStringLiteral("Remove"), PaletteMember::inkQuiet, std::nullopt, {}); }},
        {"go button", [] { return new GoButton(QStringLiteral("Put my mark on the directory"), PaletteMember::positive, true, {}); }},
        {"choice", [] { return new ChoiceButton(QStringLiteral("Other"), false, PaletteMember::positive, {}); }},
        {"chosen choice", [] { return new ChoiceButton(QStringLiteral("Chosen"), true, PaletteMember::positive, {}); }},
        {"copyable code", [] { return new LocatorText(QStringLiteral("0123456789abcdef"), 16, PaletteMember::ink, QStringLiteral("Copy")); }},
        {"switch", [] { return new KitSwitch(false, PaletteMember::positive); }},
        {"box", [] { return new KitCheckBox(); }},
    };
    return list;
}

// One control on a strip of paper, in a window that has the keyboard, with
// a plain button before it so that Tab has somewhere to come from.
struct OnPaper {
    explicit OnPaper(const Kind& kind, Appearance appearance)
    {
        auto* column = new QWidget();
        auto* layout = new QVBoxLayout(column);
        before = new QWidget(column);
        before->setFocusPolicy(Qt::TabFocus);
        before->setFixedSize(10, 10);
        layout->addWidget(before);
        control = kind.make();
        layout->addWidget(control);
        panel = std::make_unique<gallery::PaperPanel>(column, 420);
        Palette::force(panel.get(), appearance);
        panel->show();
        panel->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        gallery::settleAsShown(*panel);
        before->setFocus(Qt::OtherFocusReason);
    }
    QImage picture() const { return panel->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    std::unique_ptr<gallery::PaperPanel> panel;
    QWidget* before = nullptr;
    QAbstractButton* control = nullptr;
};

} // namespace

TEST(KeyboardTest, TabPutsAMarkOnEveryKindOfControlThatStandsFromItsGround)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const Kind& kind : kinds()) {
            SCOPED_TRACE(std::string(kind.name) + (appearance == Appearance::light ? ", light" : ", dark"));
            OnPaper paper(kind, appearance);
            const QImage without = paper.picture();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(paper.control->hasFocus());
            const QImage with = paper.picture();

            // What the person sees changes, and the change is a mark of at
            // least 3:1 against what was there, not a shade.
            int changed = 0;
            int strong = 0;
            for (int y = 0; y < with.height(); ++y) {
                for (int x = 0; x < with.width(); ++x) {
                    if (with.pixel(x, y) == without.pixel(x, y)) continue;
                    ++changed;
                    if (gallery::pixelContrast(with.pixel(x, y), without.pixel(x, y)) >= 3.0) ++strong;
                }
            }
            EXPECT_GT(changed, 0) << "Tab changed no pixel";
            EXPECT_GE(strong, 40) << strong << " of " << changed << " changed pixels stand 3:1";
            // The look check measures the same thing on every gallery screen.
            EXPECT_EQ(gallery::unmarkedFocus(*paper.panel, paper.control), std::nullopt);
        }
    }
}

// The kit's buttons have no margin of their own: their words begin at
// their very edge. Tab's mark goes round them and leaves a clear gap, in
// the picture as the person sees it.
TEST(KeyboardTest, TheMarkKeepsClearOfTheWords)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        OnPaper paper(kind, Appearance::light);
        const QRect region = gallery::shownRect(paper.control, paper.panel.get()).adjusted(-8, -8, 8, 8)
                             & paper.panel->rect();
        const QImage without = gallery::drawnRegion(*paper.panel, region);
        const std::vector<bool> words = gallery::wordPixels(*paper.panel, region);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(paper.control->hasFocus());
        const QImage with = gallery::drawnRegion(*paper.panel, region);
        ASSERT_NE(with, without);
        if (const auto onWords = gallery::markOnWords(without, with, words, region)) ADD_FAILURE() << onWords->toStdString();
    }
}

// "COPY" beside a mark number is an action like every text button, and
// carries the same rule under its words, with the keyboard on it or not, in
// either appearance and once it says "COPIED".
TEST(KeyboardTest, TheCopyWordIsRuledAsEveryTextButtonIs)
{
    const Kind& copyable = kinds()[5];
    ASSERT_STREQ(copyable.name, "copyable code");
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        OnPaper paper(copyable, appearance);
        auto* code = qobject_cast<LocatorText*>(paper.control);
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(gallery::unruledWords(*paper.panel, code, code->word()), std::nullopt);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(code->hasFocus());
        EXPECT_TRUE(showsKeyboardMark(code));
        EXPECT_EQ(gallery::unruledWords(*paper.panel, code, code->word()), std::nullopt);
        QTest::keyClick(code, Qt::Key_Space);
        ASSERT_TRUE(code->copied());
        gallery::settleAsShown(*paper.panel);
        EXPECT_EQ(gallery::unruledWords(*paper.panel, code, code->word()), std::nullopt);
    }
}

// A window hands its first control the keyboard as it opens, and a click
// may give it too; neither is the person moving with the keyboard, so the
// screen looks as it did until Tab is pressed.
TEST(KeyboardTest, AControlGivenTheKeyboardWithoutTabShowsNoMarkUntilTabIsPressed)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto* column = new QWidget();
        auto* layout = new QVBoxLayout(column);
        QAbstractButton* control = kind.make();
        layout->addWidget(control);
        auto* after = new QWidget(column);
        after->setFocusPolicy(Qt::TabFocus);
        after->setFixedSize(10, 10);
        layout->addWidget(after);
        gallery::PaperPanel panel(column, 420);
        panel.show();
        panel.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
        gallery::settleAsShown(panel);
        const auto picture = [&] { return panel.grab().toImage().convertToFormat(QImage::Format_RGB32); };
        control->clearFocus();
        const QImage without = picture();
        for (const Qt::FocusReason reason : {Qt::ActiveWindowFocusReason, Qt::MouseFocusReason, Qt::OtherFocusReason}) {
            SCOPED_TRACE(reason);
            control->setFocus(reason);
            ASSERT_TRUE(control->hasFocus());
            EXPECT_EQ(picture(), without);
            control->clearFocus();
        }
        // Shift-Tab from the next control brings the keyboard back, now with
        // its mark.
        after->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(control->hasFocus());
        EXPECT_NE(picture(), without);
    }
}

TEST(KeyboardTest, EnterReturnAndSpaceEachPressAFocusedControlOnce)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        OnPaper paper(kind, Appearance::light);
        paper.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(paper.control->hasFocus());
        QSignalSpy clicked(paper.control, &QAbstractButton::clicked);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(key);
            const int before = clicked.count();
            const bool checked = paper.control->isChecked();
            QTest::keyClick(paper.control, key);
            EXPECT_EQ(clicked.count(), before + 1);
            // A switch or a box turns over with each press.
            if (qobject_cast<KitSwitch*>(paper.control) || qobject_cast<KitCheckBox*>(paper.control)) {
                EXPECT_NE(paper.control->isChecked(), checked);
            }
        }

        // Held down, the key does not press again and again.
        const int before = clicked.count();
        QTest::keyPress(paper.control, Qt::Key_Return);
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(paper.control, &repeat);
        QTest::keyRelease(paper.control, Qt::Key_Return);
        EXPECT_EQ(clicked.count(), before + 1);
    }

    // A disabled button takes no press.
    int pressed = 0;
    GoButton off(QStringLiteral("Send"), PaletteMember::positive, false, [&] { ++pressed; });
    off.show();
    QTest::keyClick(&off, Qt::Key_Return);
    QTest::keyClick(&off, Qt::Key_Space);
    EXPECT_EQ(pressed, 0);
}

// A scrolling page brings the control that Tab gives the keyboard into
// sight, and closes with the keyboard still on one of its controls: its
// last control gives the keyboard up as the page goes, and the page, by
// then no longer a scrolling page, must not be asked to scroll.
TEST(KeyboardTest, AScrollingPageShowsTheControlWithTheKeyboardAndClosesWithItInside)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QWidget;
    before->setFocusPolicy(Qt::TabFocus);
    before->setFixedSize(10, 10);
    layout->addWidget(before);
    auto* area = new QScrollArea;
    showScrolling(area);
    auto* page = new QWidget;
    page->setFixedSize(360, 900);
    auto* far = new QPushButton(QStringLiteral("Far down"), page);
    far->setGeometry(20, 840, 120, 30);
    area->setWidget(page);
    area->setFixedSize(400, 300);
    layout->addWidget(area);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::OtherFocusReason);

    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(far->hasFocus());
    const QRect seen = QRect(far->mapTo(area->viewport(), QPoint(0, 0)), far->size());
    EXPECT_TRUE(area->viewport()->rect().contains(seen)) << area->verticalScrollBar()->value();

    delete area;
    EXPECT_TRUE(QApplication::focusWidget() == nullptr || QApplication::focusWidget() == before);
    QTest::keyClick(&window, Qt::Key_Tab);
    EXPECT_TRUE(before->hasFocus());
}

} } // namespace

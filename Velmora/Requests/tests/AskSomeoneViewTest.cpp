#include "Velmora/Requests/AskSomeoneView.h"

#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Requests/tests/AskWorld.h"
#include "Velmora/Requests/tests/GrabBoth.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <atomic>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using asktest::AskWorld;
using asktest::typedForm;

// Every transfer fails as it does with no network at all.
class OfflineSession final : public HTTPSession {
public:
    // Atomic so that a test can read the count in its wait loop even if send runs on another
    // thread.
    std::atomic<int> sends{0};
    HTTPResponse send(const HTTPRequest&, std::stop_token) override
    {
        // Counted before the throw, so that a failed transfer counts too.
        ++sends;
        throw URLError(URLError::notConnectedToInternet);
    }
};

struct Screen {
    explicit Screen(AskSomeoneView& v) : view(v)
    {
        // The view has to be shown first: isVisible() is false for a child whose window is hidden,
        // so the checks on the result block would fail.
        view.resize(MacSheet::idealWidth, MacSheet::idealHeight);
        view.show();
        QCoreApplication::processEvents();
    }
    // The parts are found again at each call, so no pointer is kept to a widget the view may have
    // replaced.
    QLineEdit* field() const { return view.findChild<QLineEdit*>(QStringLiteral("markNumberField")); }
    GoButton* go() const { return view.findChild<GoButton*>(QStringLiteral("lookUpMark")); }
    QWidget* result() const { return view.findChild<QWidget*>(QStringLiteral("lookupResult")); }
    template <typename W = KitText>
    W* shown(const char* name) const
    {
        // Searches the result block alone and gives null when the part is not there. Tests rely on
        // that null to show that no request can be sent.
        return result()->findChild<W*>(QLatin1String(name));
    }
    void type(const QString& text)
    {
        // keyClicks types at the cursor, so without the clear a second number would be added to
        // the first.
        field()->clear();
        QTest::keyClicks(field(), text);
    }
    // Looks the number up and waits for its block.
    bool lookUp(const QString& text)
    {
        type(text);
        // A disabled button starts nothing, so this gives up at once instead of waiting out the
        // twenty seconds.
        if (!go()->isEnabled()) return false;
        QTest::mouseClick(go(), Qt::LeftButton);
        return QTest::qWaitFor([&] { return !view.resolving() && result()->isVisible(); }, 20000);
    }
    AskSomeoneView& view;
};

TEST(AskSomeoneView, OnlySixteenDigitsLookUpAndPasteKeepsTheFirstSixteen)
{
    AskWorld w;
    AskSomeoneView view(w.base(), QString::fromStdString(w.mine), {}, w.setup());
    Screen s(view);
    struct Case {
        const char* typed;
        bool enabled;
    };
    // Separators do not count towards the sixteen and capitals are allowed. The rows hold sixteen
    // digits, fifteen, fifteen and an x, seventeen, and none, so only the first enables the
    // button.
    const Case cases[] = {
        {"0A1B-2C3D 4E5F 6789", true}, {"0a1b 2c3d 4e5f 678", false}, {"0a1b-2c3d-4e5f-678x", false},
        {"0a1b2c3d4e5f67890", false},  {"", false},
    };
    for (const Case& c : cases) {
        s.type(QString::fromUtf8(c.typed));
        EXPECT_EQ(s.go()->isEnabled(), c.enabled) << c.typed;
    }
    // Return with fifteen digits asks nothing.
    s.type(QStringLiteral("0a1b 2c3d 4e5f 678"));
    QTest::keyClick(s.field(), Qt::Key_Return);
    // A request that must not happen cannot be waited for, so this gives one 100 ms to turn up
    // before the empty list is checked.
    QTest::qWait(100);
    EXPECT_TRUE(w.paths("/api/resolve").empty());
    EXPECT_FALSE(s.result()->isVisible());

    // Eighteen digits: the field drops the dashes, lowers the case and leaves out the last two.
    // Typing seventeen, as above, disables the button instead.
    QGuiApplication::clipboard()->setText(QStringLiteral("0A1B-2C3D-4E5F-6789-AB"));
    QTest::mouseClick(view.findChild<QWidget*>(QStringLiteral("pasteMarkNumber")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.field()->text() == QStringLiteral("0a1b2c3d4e5f6789"); }, 2000));
    EXPECT_TRUE(s.go()->isEnabled());
}

TEST(AskSomeoneView, AsksOnlyByThePrefixShowsWhoItIsAndOpensTheEditor)
{
    AskWorld w;
    // Set before the view is made; the editor opened further down has to start with this name.
    Defaults::standard()->set(AskModel::requesterDefaultsKey, "Ada Park");
    AskSomeoneView view(w.base(), QString::fromStdString(w.mine), {}, w.setup());
    Screen s(view);
    EXPECT_EQ(view.findChild<KitText*>(QStringLiteral("screenWhat"))->text(),
              "To a mark you have. Checked with velmora.id first.");
    // Typed here for the first picture only; lookUp clears the field and types the number again.
    s.type(typedForm(w.theirs));
    gallery::grabBoth(view, QStringLiteral("ask-someone-typed"));
    ASSERT_TRUE(s.lookUp(typedForm(w.theirs)));
    gallery::grabBoth(view, QStringLiteral("ask-someone-found"));

    // Only the first four characters left this computer.
    EXPECT_EQ(w.paths("/api/"), (std::vector<std::string>{"/api/resolve/" + w.theirs.substr(0, 4)}));
    EXPECT_EQ(s.shown("resultTag")->text(), "Read");
    EXPECT_EQ(s.shown("resultLine")->text(), "Says it is Bay Clinic.");
    EXPECT_EQ(s.shown("resultNote")->text(),
              "The card belongs to this mark. Who holds the mark is not something a scan can check.");
    EXPECT_EQ(s.shown<LocatorText>("resultLocator")->code(), QString::fromStdString(w.theirs));

    // Another number hides the block; the same number brings it back unasked.
    QTest::keyClick(s.field(), Qt::Key_Backspace);
    EXPECT_FALSE(s.result()->isVisible());
    EXPECT_FALSE(s.go()->isEnabled());
    // substr(15) is the sixteenth and last character, the one Backspace took away.
    QTest::keyClicks(s.field(), QString::fromStdString(w.theirs.substr(15)));
    EXPECT_TRUE(s.result()->isVisible());
    EXPECT_EQ(s.shown("resultLine")->text(), "Says it is Bay Clinic.");
    // Leaves time for a second request to show up, so that a count of one means the earlier result
    // was used again.
    QTest::qWait(50);
    EXPECT_EQ(w.paths("/api/").size(), 1u);

    QTest::mouseClick(s.shown<GoButton>("sendThemARequest"), Qt::LeftButton);
    ASSERT_NE(view.editorSheet(), nullptr);
    auto* editor = view.editorSheet()->findChild<AskView*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->model().subject(), QString::fromStdString(w.theirs));
    EXPECT_EQ(editor->model().subjectLabel(), QStringLiteral("Bay Clinic"));
    EXPECT_EQ(editor->model().me(), QString::fromStdString(w.mine));
    EXPECT_EQ(editor->model().requester(), QStringLiteral("Ada Park"));
    QTest::mouseClick(editor->findChild<QWidget*>(QStringLiteral("askClose")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.editorSheet() == nullptr; }, 2000));
    EXPECT_TRUE(s.result()->isVisible());
    EXPECT_EQ(s.shown("resultLine")->text(), "Says it is Bay Clinic.");
}

TEST(AskSomeoneView, WhatTheDirectoryCanSay)
{
    AskWorld w;
    // A well-formed number made from a fresh key that is never registered, so the directory has
    // nothing under it.
    const std::string nobody = MarkLocator::of(SoftwareSessionKey::generate().publicSPKI());
    const std::string forged = MarkLocator::of(SoftwareSessionKey::generate().publicSPKI());
    // The number is derived from one key and the entry carries another, so the key does not lead
    // back to the number it is listed under.
    testing::FakeResolve::add(w.fake, {forged, base64URLString(SoftwareSessionKey::generate().publicSPKI()), "Bank",
                                       std::nullopt});
    {
        AskSomeoneView view(w.base(), QString(), {}, w.setup());
        Screen s(view);
        ASSERT_TRUE(s.lookUp(QString::fromStdString(nobody)));
        EXPECT_EQ(s.shown("resultTag")->text(), "Not on 127.0.0.1");
        EXPECT_EQ(s.shown("resultNote")->text(),
                  "A real mark, but nobody has put it on 127.0.0.1, so it can't be sent a request.");
        EXPECT_EQ(s.shown("sendThemARequest"), nullptr);

        ASSERT_TRUE(s.lookUp(QString::fromStdString(forged)));
        EXPECT_EQ(s.shown("resultTag")->text(), "Do not trust this");
        EXPECT_EQ(s.shown("resultTag")->tint(), Tint(PaletteMember::negative));
        EXPECT_EQ(s.shown("resultNote")->text(),
                  "127.0.0.1 has a different mark under this mark number. Don't trust it: either 127.0.0.1 is wrong, "
                  "or somebody is showing a mark that is not theirs.");
        EXPECT_EQ(s.shown("sendThemARequest"), nullptr);
        gallery::grabBoth(view, QStringLiteral("ask-someone-do-not-trust"));
    }
    {
        // Declared before the view that is given its address, so that it is destroyed after it.
        OfflineSession offline;
        AskSomeoneView view(w.base(), QString(), {}, w.setup(), &offline);
        Screen s(view);
        ASSERT_TRUE(s.lookUp(QString::fromStdString(w.theirs)));
        EXPECT_EQ(s.shown("resultTag")->text(), "Couldn't check");
        EXPECT_EQ(s.shown("resultNote")->text(),
                  "This Mac couldn't check who it belongs to: this device is offline. Check its connection to the "
                  "internet. That says nothing about them.");
        QTest::mouseClick(s.shown<QWidget>("lookUpAgain"), Qt::LeftButton);
        // One send comes from lookUp and one from this click, so a look-up does not retry by
        // itself. Waiting for resolving to end also keeps the view from being torn down in the
        // middle of it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return offline.sends == 2 && !view.resolving(); }, 5000));
    }
    {
        // Nothing listens on the discard port.
        AskSomeoneView view(*Url::parse("http://127.0.0.1:9/"), QString(), {}, w.setup());
        Screen s(view);
        ASSERT_TRUE(s.lookUp(QString::fromStdString(w.theirs)));
        EXPECT_EQ(s.shown("resultNote")->text(),
                  "This Mac couldn't check who it belongs to: 127.0.0.1 didn't answer. Check this computer's "
                  "connection to the internet. That says nothing about them.");
        gallery::grabBoth(view, QStringLiteral("ask-someone-unreachable"));
    }
}

} } // namespace
} // namespace velmora::app

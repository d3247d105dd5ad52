/*
 * Checks the sheet that ends a mark: first which typed phrases count, with a plain function, then
 * the whole act through the widgets. The second test scripts a refusal followed by a success on
 * the same view, so it also covers what must survive a failure.
 */
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/EndMarkView.h"
#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"
#include "tests/support/portable/DeviceFixtures.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using app::test::grabTo;
using app::test::waitUntil;

namespace {

// Also flushes pending deletions, so a widget already given to deleteLater is not found again
// under its name.
template <class T = QWidget>
T* find(QWidget* root, const char* name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return root->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

TEST(EndMarkView, ThePhraseMustBeTypedExactly)
{
    struct Case {
        const char* typed;
        bool matches;
    };
    // Letter case and outer blanks are forgiven, but blanks inside count: two spaces between the
    // words do not match, nor do none.
    const std::vector<Case> cases = {
        {"end my mark", true},
        {"END MY MARK", true},
        {"End My mArk", true},
        {"  \tend my mark\t ", true},
        {"end  my mark", false},
        {"end my mark.", false},
        {"endmymark", false},
        {"end my", false},
        {"", false},
        // Only blanks and tabs are trimmed.
        {"end my mark\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(confirmsEndMyMark(QString::fromUtf8(c.typed)), c.matches) << c.typed;
}

TEST(EndMarkView, EndingFailsThenSucceeds)
{
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity> held =
        std::make_shared<velmora::test::ScriptedPortableIdentity>();
    velmora::test::ScriptedPortableIdentity& identity = *held;
    identity.setListing(velmora::test::listingOf(
        {velmora::test::summaryOf("Mac", DeviceWords::Platform::mac, Date{1772000000}, true)}));
    DevicesModel model(
        held, [] { return Date{1772722800}; }, QTimeZone(QByteArray("UTC")));
    EndMarkView view(model);
    int closed = 0;
    QObject::connect(&view, &EndMarkView::closeRequested, [&] { ++closed; });
    view.resize(600, 800);
    view.show();

    // This one pointer is used until the mark has ended, so the view must keep the button through
    // busy and failed states and not build a new one.
    auto* end = find<QAbstractButton>(&view, "endMark");
    EXPECT_FALSE(end->isEnabled());
    view.field()->setText(QStringLiteral(" End my mark\t"));
    EXPECT_TRUE(end->isEnabled());

    // Hold and failure work together: the call stays open, so the busy state can be seen, and the
    // refusal arrives on release.
    identity.hold("endMark");
    identity.fail("endMark", PortableUnavailable::refused("Your mark could not be ended from here."));
    end->click();
    ASSERT_TRUE(waitUntil([&] { return model.busy(); }));
    EXPECT_FALSE(end->isEnabled());
    identity.release("endMark");
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_FALSE(view.ended());
    // The typed text stays exactly as it was, blanks included, so trying again needs no retyping.
    EXPECT_EQ(view.field()->text(), QStringLiteral(" End my mark\t"));
    auto* outcome = find<Outcome>(&view, "outcome");
    ASSERT_NE(outcome->problemText(), nullptr);
    EXPECT_EQ(outcome->problemText()->headline()->text(), QStringLiteral("Your mark could not be ended from here."));
    EXPECT_TRUE(grabTo(&view, QStringLiteral("end-mark-failed")));

    identity.clearFailure("endMark");
    ASSERT_TRUE(end->isEnabled());
    end->click();
    ASSERT_TRUE(waitUntil([&] { return view.ended(); }));
    // Two calls, the refused one and the one that succeeded; the sheet does not retry by itself.
    EXPECT_EQ(identity.calls("endMark"), 2);
    EXPECT_EQ(find<Lede>(&view, "endedLede")->heading()->text(), QStringLiteral("Your mark has ended."));
    // isVisibleTo asks about the widget's own hiding relative to the view, whatever the state of
    // the window.
    EXPECT_FALSE(find(&view, "endAsking")->isVisibleTo(&view));
    EXPECT_TRUE(grabTo(&view, QStringLiteral("end-mark-ended")));
    find<QAbstractButton>(&view, "doneButton")->click();
    // One request in total, so neither the failure nor the ending asked to close the sheet before
    // Done was pressed.
    EXPECT_EQ(closed, 1);
}

} } // namespace

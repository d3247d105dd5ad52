/*
 * Exercises the rename sheet over an IdentityModel that talks to a fake directory, so a save runs
 * from the view through the model and a scripted presence gate and back. RenameWorld sets up a
 * registered mark that already has a name; the tests then type into the view, save, and run the
 * event loop until the work ends. An answer has to be scripted before a save that asks for
 * confirmation. Success is seen through the counted dismiss callback, failure through the sentence
 * in problem().
 */
#include "Velmora/Identity/RenameView.h"

#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

// Runs the event loop while waiting, because the awaited work finishes through it. The condition
// is read once more at the end, so false means the time ran out.
bool until(const std::function<bool()>& ready, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return ready();
}

// A ready mark named "Anna" over a fake directory.
struct RenameWorld {
    // The order matters: the fake is installed before the hub and model are built on its address,
    // the mark is registered before it is named, and the allow is scripted before setLabel asks
    // for it. The results of the waits are not checked here.
    RenameWorld()
    {
        velmora::testing::FakeMarks::install(fake, clock);
        hub = std::make_unique<PortableHub>(std::make_shared<LivePortableIdentity>(base()));
        model = std::make_unique<IdentityModel>(base(), *hub, VelmoraHTTP::session());
        IdentityKey::create(PresencePolicy::userPresence);
        model->load();
        auto registered = model->registerMark();
        until([&] { return registered.isFinished(); });
        world.gate->script({PresenceAnswer::allow});
        auto named = model->setLabel(QStringLiteral("Anna"));
        until([&] { return named.isFinished(); });
    }
    Url base() const { return *Url::parse(fake.baseText() + "/"); }
    // Clears first because key clicks add to the text already there.
    void type(RenameView& view, const QString& text)
    {
        view.field()->clear();
        QTest::keyClicks(view.field(), text);
    }
    QString button(const RenameView& view) const { return view.saveButton()->titleText()->text(); }

    velmora::test::IdentityWorld world;
    FixedClock clock{Date{1765374300.25}};
    velmora::testing::FakeDirectory fake;
    std::unique_ptr<PortableHub> hub;
    // Built on the hub and declared after it, so it is destroyed first.
    std::unique_ptr<IdentityModel> model;
    int dismissed = 0;
};

TEST(RenameViewTest, ButtonTitleFollowsWhatIsTyped)
{
    EXPECT_EQ(renameButtonTitle(""), QStringLiteral("Remove the name, with confirmation"));
    // Spaces and tabs alone count as no name, so this is a removal like the empty text.
    EXPECT_EQ(renameButtonTitle(" \t  "), QStringLiteral("Remove the name, with confirmation"));
    EXPECT_EQ(renameButtonTitle(" a "), QStringLiteral("Sign the new name, with confirmation"));
}

TEST(RenameViewTest, OpensEmptyWithTheNameNowAndShowsTheModelsSentences)
{
    RenameWorld w;
    ASSERT_EQ(w.model->publicLabel(), QStringLiteral("Anna"));
    RenameView view(*w.model, [&] { ++w.dismissed; });
    EXPECT_EQ(view.findChild<Readout*>(QStringLiteral("nowReadout"))->valueText()->text(), QStringLiteral("Anna"));
    EXPECT_TRUE(view.field()->text().isEmpty());
    EXPECT_EQ(w.button(view), QStringLiteral("Remove the name, with confirmation"));

    w.type(view, QStringLiteral("   "));
    EXPECT_EQ(w.button(view), QStringLiteral("Remove the name, with confirmation"));

    // One character over the limit of 64. The button still offers to sign, as the length is
    // reported only after save().
    w.type(view, QString(65, QLatin1Char('a')));
    EXPECT_EQ(w.button(view), QStringLiteral("Sign the new name, with confirmation"));
    view.save();
    ASSERT_TRUE(until([&] { return !view.busy(); }));
    EXPECT_EQ(view.problem(), QStringLiteral("A name can be at most 64 characters."));
    EXPECT_NE(view.findChild<Said*>(QStringLiteral("problemSaid")), nullptr);
    EXPECT_EQ(w.dismissed, 0);
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("rename-too-long")));

    w.type(view, QStringLiteral("Bob"));
    // The name is short enough now, so the save gets as far as the confirmation, which this answer
    // declines.
    w.world.gate->script({PresenceAnswer::cancel});
    view.save();
    ASSERT_TRUE(until([&] { return !view.busy(); }));
    EXPECT_EQ(view.problem(), QStringLiteral("Confirmation was declined, so nothing changed."));
    EXPECT_EQ(w.model->publicLabel(), QStringLiteral("Anna"));
}

TEST(RenameViewTest, RemovingTheNameClosesTheSheet)
{
    RenameWorld w;
    RenameView view(*w.model, [&] { ++w.dismissed; });
    EXPECT_TRUE(test::grabSheet(view, QStringLiteral("rename-remove")));
    w.world.gate->script({PresenceAnswer::allow});
    // A fast answer can end the work before the click returns, so the busy
    // state is watched as it changes rather than read afterwards.
    bool sawBusy = false;
    bool saveOffWhileBusy = false;
    QObject::connect(&view, &RenameView::busyChanged, [&] {
        // The signal also fires when the work ends; only the busy state is recorded.
        if (!view.busy()) return;
        sawBusy = true;
        saveOffWhileBusy = !view.saveButton()->isEnabled();
    });
    QTest::mouseClick(view.saveButton(), Qt::LeftButton);
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(saveOffWhileBusy);
    ASSERT_TRUE(until([&] { return w.dismissed == 1; }));
    // A removed name is no value at all, not an empty string.
    EXPECT_EQ(w.model->publicLabel(), std::nullopt);
    EXPECT_EQ(view.problem(), std::nullopt);
}

} } // namespace
} // namespace velmora::app

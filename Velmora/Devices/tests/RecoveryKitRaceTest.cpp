// "Make my recovery kit" pressed just before the sheet, its model and the
// identity they were made over are torn down.
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/RecoveryKitView.h"

#include "Velmora/Devices/tests/KitTestSupport.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/tests/TeardownRace.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "tests/support/portable/MarkWorld.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using Step = RecoveryKitView::Step;

// The sheet as the home window shows it, over a model of its own identity.
struct KitSheet {
    explicit KitSheet(velmora::test::MarkWorld& w)
        : identity(std::make_shared<LivePortableIdentity>(w.client, w.clock, "UTC")),
          model(identity, [&w] { return w.clock.now(); }, QTimeZone(QByteArray("UTC"))),
          view(model, panels, Step::intro, std::nullopt, &watch, &health)
    {
    }
    void make()
    {
        auto* button = view.findChild<QAbstractButton*>(QStringLiteral("startKitButton"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }
    std::shared_ptr<LivePortableIdentity> identity;
    test::AnsweredPanels panels;
    CallWatch watch;
    test::FixedHealth health;
    DevicesModel model;
    RecoveryKitView view;
};

TEST(RecoveryKitRace, TheKitsMakingOutlivesTheSheetModelAndIdentityItWasStartedOver)
{
    velmora::test::MarkWorld w;
    test::driveTeardowns(test::raceRounds(100), [&] {
        auto* sheet = new KitSheet(w);
        sheet->make();
        // The sheet goes with everything it was made over, its identity too:
        // only what the work itself holds is left.
        return test::RaceRound{[sheet](bool) { delete sheet; }};
    });

    // A sheet that stays has its words drawn.
    KitSheet kept(w);
    kept.make();
    ASSERT_TRUE(test::waitUntil([&] { return kept.view.step() == Step::words && !kept.model.busy(); }));
    EXPECT_EQ(kept.view.draft()->words.size(), 7u);
}

} } // namespace
} // namespace velmora::app

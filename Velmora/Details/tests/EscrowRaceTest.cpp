// The official checks read that is still on its way when the home window
// replaces its model, as it does when the mark changes during a load.
#include "Velmora/Details/EscrowModel.h"

#include "Velmora/Frame/tests/TeardownRace.h"
#include "Velmora/Requests/tests/RequestsWorld.h"
#include "tests/support/directory/FakeEscrow.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::RequestsWorld;

TEST(EscrowRace, TheChecksReadArrivingAsItsModelIsReplacedReachesNoFreedModel)
{
    RequestsWorld w;
    testing::installEscrow(w.fake);
    const int rounds = test::raceRounds(200);
    // Each read is signed, and each signing is confirmed: one answer for every
    // round and for the model that stays.
    w.world.gate->script(std::vector<PresenceAnswer>(static_cast<std::size_t>(rounds) + 8, PresenceAnswer::allow));
    // The keys of an asker come from the requests model, as in the home window.
    const EscrowModel::AuthorisedKeys keys = [&w](const QString& mark) { return w.model->roster(mark); };
    std::vector<QFuture<void>> loads;
    test::driveTeardowns(rounds, [&] {
        auto* model = new EscrowModel(w.base(), QString::fromStdString(w.mine), keys);
        loads.push_back(model->load());
        return test::ending(model);
    });
    // Every load ended, none left waiting on a model that is gone.
    for (const QFuture<void>& load : loads) EXPECT_TRUE(load.isFinished());

    EscrowModel kept(w.base(), QString::fromStdString(w.mine), keys);
    RequestsWorld::wait(kept.load());
    // The read came back to the model that stayed: read, and no longer busy.
    EXPECT_EQ(kept.grantsRead(), ListRead::read);
    EXPECT_FALSE(kept.busy());
    EXPECT_EQ(kept.error(), std::nullopt);
}

} } // namespace
} // namespace velmora::app

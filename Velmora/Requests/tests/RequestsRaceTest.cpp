// Request work that outlives its screen: the request editor's standing check,
// the list of requests sent and the inbox, each with its owner destroyed as
// the directory's answer comes back.
#include "Velmora/Requests/AskModel.h"
#include "Velmora/Requests/RequestsModel.h"
#include "Velmora/Requests/YourAsksModel.h"

#include "RequestsWorld.h"
#include "Velmora/Frame/tests/TeardownRace.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/SentRequests.h"

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using test::RequestsWorld;

TEST(RequestsRace, AStandingCheckThatAnswersAsTheEditorClosesReachesNoFreedModel)
{
    RequestsWorld w;
    std::vector<QFuture<void>> checks;
    test::driveTeardowns(test::raceRounds(300), [&] {
        auto* model = new AskModel(w.base(), QString::fromStdString(w.theirs), std::nullopt,
                                   QString::fromStdString(w.mine));
        checks.push_back(model->checkStanding());
        return test::ending(model);
    });
    // Every check ended, none left waiting on a model that is gone.
    for (const QFuture<void>& check : checks) EXPECT_TRUE(check.isFinished());

    // A model that stays is told its standing.
    AskModel kept(w.base(), QString::fromStdString(w.theirs), std::nullopt, QString::fromStdString(w.mine));
    RequestsWorld::wait(kept.checkStanding());
    EXPECT_EQ(kept.standing(), AskModel::Standing::of(AskModel::Standing::Kind::registered));
}

TEST(RequestsRace, TheListOfRequestsSentArrivingAsItsScreenClosesReachesNoFreedModel)
{
    RequestsWorld w;
    // One confirmation covers every listing of the run, as it covers a
    // listing and the reads after it.
    const auto session = IdentityKey::authContext(std::string(Requests::Sent::listingPrompt),
                                                  Requests::Sent::contextReuseSeconds);
    test::driveTeardowns(test::raceRounds(200), [&] {
        auto* model = new YourAsksModel(w.base(), QString::fromStdString(w.mine), session);
        model->load();
        return test::ending(model);
    });

    YourAsksModel kept(w.base(), QString::fromStdString(w.mine), session);
    RequestsWorld::wait(kept.load());
    EXPECT_TRUE(kept.loaded());
    EXPECT_EQ(kept.error(), std::nullopt);
}

TEST(RequestsRace, AnInboxArrivingAsItsModelIsReplacedReachesNoFreedModel)
{
    RequestsWorld w;
    const int rounds = test::raceRounds(200);
    // Each read of the inbox is confirmed on its own (a read and the checks of
    // what it found may each ask): enough answers for every round and for the
    // model that stays.
    w.world.gate->script(std::vector<PresenceAnswer>(static_cast<std::size_t>(rounds) * 4 + 8, PresenceAnswer::allow));
    test::driveTeardowns(rounds, [&] {
        auto* model = new RequestsModel(w.base(), QString::fromStdString(w.mine));
        model->loadInbox();
        return test::ending(model);
    });

    RequestsModel kept(w.base(), QString::fromStdString(w.mine));
    RequestsWorld::wait(kept.loadInbox());
    // The load came back to the model that stayed: it is no longer busy.
    EXPECT_FALSE(kept.busy());
    EXPECT_EQ(kept.error(), std::nullopt);
}

} } // namespace
} // namespace velmora::app

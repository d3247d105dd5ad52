// A look-up that answers as the scan screen, or "Send a request", closes.
#include "Velmora/Scanner/MarkLookup.h"

#include "Velmora/Frame/tests/TeardownRace.h"

#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

MarkResolution answer(const std::string& locator, std::stop_token)
{
    return MarkResolution::registered(locator, std::nullopt, std::nullopt);
}

TEST(MarkLookupRace, AnAnswerArrivingAsTheScreenClosesReachesNoFreedLookUp)
{
    test::driveTeardowns(test::raceRounds(2000), [] {
        auto* lookup = new MarkLookup(&answer, QStringLiteral("127.0.0.1"));
        lookup->lookUp("aaaa000000000000");
        return test::ending(lookup);
    });

    // A look-up that stays hears its answer.
    MarkLookup kept(&answer, QStringLiteral("127.0.0.1"));
    kept.lookUp("bbbb000000000000");
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.resolved().has_value(); }, 20000));
    EXPECT_EQ(kept.resolved()->locator, "bbbb000000000000");
    EXPECT_FALSE(kept.resolving());
}

} } // namespace
} // namespace velmora::app

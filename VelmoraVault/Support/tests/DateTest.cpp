/*
 * Checks that dates one millisecond apart compare as different, and that moving a fixed clock back
 * equals adding the same negative offset to its start.
 */
#include "VelmoraVault/Support/Date.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Date;
using velmora::FixedClock;

TEST(DateTest, MillisecondBoundariesStayDistinct)
{
    const Date base = Date::fromMillis(1'700'000'000'000);
    EXPECT_LT(base.adding(120.0), base.adding(120.001));
    EXPECT_NEAR(base.adding(120.001).secondsSince(base), 120.001, 1e-6);

    FixedClock clock(base);
    clock.advance(-5.001);
    EXPECT_EQ(clock.now(), base.adding(-5.001));
}

} } // namespace

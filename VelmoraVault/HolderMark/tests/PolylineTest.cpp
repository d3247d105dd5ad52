/*
 * Holds strict validation and lenient reading of path text against each other, with a table for
 * isValid and direct calls for points.
 */
#include "VelmoraVault/HolderMark/Polyline.h"

#include <gtest/gtest.h>

#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(Polyline, StrictCheckAndLenientReading)
{
    struct Valid {
        const char* path;
        bool valid;
    };
    const Valid checks[] = {
        {"M10 20 L30 40 Z", true}, {"L10 20", true},       {"  M1  2 ", true},  {"M-1.5 +2e3", true},
        {"Z", false},              {"M10", false},         {"M10 20 30", false}, {"M1e999 0", false},
        {"", false},               {"M10 20 Q1 2", false}, {"Mx 2", false},     {"Mnan 2", false},
        {"M1 inf", false},
    };
    for (const Valid& c : checks) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Polyline::isValid(c.path), c.valid);
    }

    using P = Polyline::Point;
    EXPECT_EQ(Polyline::points("M10 20 L30 40 L50"), (std::vector<P>{{10, 20}, {30, 40}, {50, 0}}));
    // The lone "M" has an empty x, read as 0, and takes "10" as its y; "20" is then passed over.
    EXPECT_EQ(Polyline::points("M 10 20"), (std::vector<P>{{0, 10}}));
    // 1e999 overflows a double, so it counts as not finite and gives 0.
    EXPECT_EQ(Polyline::points("Z M1 2 z Lx 1e999"), (std::vector<P>{{1, 2}, {0, 0}}));
}

} } // namespace

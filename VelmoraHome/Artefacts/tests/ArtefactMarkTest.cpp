/*
 * Checks how an ArtefactMark turns a path from the engine into the smaller tracePath and the
 * traceViewBox around it. The path is read into points, each coordinate is divided by 4 and
 * rounded, and the box is laid around the results. The reading helpers are also called directly,
 * where no rescaling takes place. A last test covers the plates, their two colours and the way
 * back from a raw name.
 */
#include "VelmoraHome/Artefacts/ArtefactMark.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(ArtefactMarkTest, RescalesTheTraceToQuarterUnits)
{
    const ArtefactMark mark("0123456789abcdef", "M6 -6 L5 2", {});
    // 6 / 4 = 1.5 becomes 2, 5 / 4 = 1.25 becomes 1 and 2 / 4 = 0.5 becomes 1.
    EXPECT_EQ(mark.tracePath, "M2 -2 L1 1");
    // The smallest rescaled point, (1, -2), moves out by 32 to (-31, -34). The points span 1 by 3,
    // and 64 more gives 65 by 67.
    EXPECT_EQ(mark.traceViewBox, (std::array<std::int64_t, 4>{-31, -34, 65, 67}));
    EXPECT_EQ(mark.locator, "0123456789abcdef");
}

TEST(ArtefactMarkTest, ReadsDamagedPathsWithoutFailing)
{
    struct Case {
        const char* name;
        const char* path;
        // The first point is written with M even when the path had L, and a coordinate that is
        // missing or unreadable counts as 0.
        const char* rescaled;
    };
    const Case cases[] = {
        {"missing y", "M0 0 L28", "M0 0 L7 0"},
        {"bare L", "L", "M0 0"},
        {"extra spaces and other commands", "  M4  4 Z L8 x", "M1 1 L2 0"},
        {"beyond 64 bits counts as 0", "M99999999999999999999 4", "M0 1"},
        {"not an integer", "M1.5 4", "M0 1"},
        {"halves away from zero", "M2 -2 L6 -6 L5 -5", "M1 -1 L2 -2 L1 -1"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArtefactMark("", c.path, {}).tracePath, c.rescaled);
    }
    EXPECT_EQ(integerPathPoints("L7"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{7, 0}}));
    EXPECT_EQ(integerPathPoints("M-3 +4 L"), (std::vector<std::pair<std::int64_t, std::int64_t>>{{-3, 4}, {0, 0}}));
    const std::vector<Ink::Point> decimals = pathPoints("M-32 -64.5 L+1e2 inf Lx");
    EXPECT_EQ(decimals, (std::vector<Ink::Point>{{-32, -64.5}, {100, 0}, {0, 0}}));
    // With no points the box is the margin alone, 32 to each side of the origin.
    EXPECT_EQ(ArtefactMark("", "", {}).traceViewBox, (std::array<std::int64_t, 4>{-32, -32, 64, 64}));
}

TEST(ArtefactMarkTest, ExtremeCoordinatesRescaleWithoutOverflow)
{
    const ArtefactMark mark("", "M9223372036854775807 -9223372036854775808 L-9223372036854775807 9223372036854775807",
                            {});
    // 2^63 / 4 = 2^61, rounding away from zero at the top of the range.
    EXPECT_EQ(mark.tracePath, "M2305843009213693952 -2305843009213693952 L-2305843009213693952 2305843009213693952");
    const std::int64_t q = 2305843009213693952;
    // The width 2 * q + 64 is 2^62 + 64, which still fits a signed 64-bit integer.
    EXPECT_EQ(mark.traceViewBox, (std::array<std::int64_t, 4>{-q - 32, -q - 32, 2 * q + 64, 2 * q + 64}));
}

TEST(ArtefactMarkTest, PlatesAndTheirColours)
{
    EXPECT_EQ(inkColour(Plate::phosphor), "#8FE3D0");
    EXPECT_EQ(groundColour(Plate::phosphor), "#060807");
    EXPECT_EQ(inkColour(Plate::night), "#181818");
    EXPECT_EQ(groundColour(Plate::night), "#F1F2EE");
    EXPECT_EQ(inkColour(Plate::amber), "#96590B");
    EXPECT_EQ(groundColour(Plate::amber), "#F1F2EE");
    for (Plate p : allPlates) {
        EXPECT_EQ(plateFromRaw(rawValue(p)), p);
    }
    EXPECT_FALSE(plateFromRaw("Night").has_value());
}

} } // namespace

/*
 * Checks the geometry and storage of a trace without drawing anything: text becomes points, points
 * are scaled into a rectangle or cut to a stretch of their length, and a trace with its width goes
 * to JSON and back. Malformed input gets as much attention as good input, and is expected to give
 * zeros, an empty result or nullopt.
 */
#include "Velmora/Style/MarkShape.h"
#include "Velmora/Style/PathText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

TEST(PathTextTest, ReadsPointsAsTheTraceTextIsWritten)
{
    struct Case {
        const char* name;
        QString path;
        std::vector<QPointF> expected;
    };
    // A piece that starts with M or L yields a point even when its numbers are missing or
    // unreadable, each such number counting as 0, so L alone gives (0, 0). Infinity counts as 0
    // too.
    const Case cases[] = {
        {"a trace", "M0 0 L32 64 L80 0", {{0, 0}, {32, 64}, {80, 0}}},
        {"negative and fractional", "M-32 -64.5 L0 1e2", {{-32, -64.5}, {0, 100}}},
        {"double spaces are dropped", "M1  2   L3 4", {{1, 2}, {3, 4}}},
        {"Z and other pieces are skipped", "M0 0 L1 1 Z", {{0, 0}, {1, 1}}},
        {"a last M or L without its y", "M5 6 L7", {{5, 6}, {7, 0}}},
        {"what does not read is 0", "Mx 3 L4 y", {{0, 3}, {4, 0}}},
        {"a lone letter", "L", {{0, 0}}},
        {"infinity does not poison the drawing", "M0 inf Linf 1", {{0, 0}, {0, 1}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pathPoints(c.path), c.expected);
    }
}

TEST(MarkShapeTest, FitsTheTraceCentredKeepingItsProportions)
{
    const QString trace = QStringLiteral("M0 0 L50 100 L100 0"); // width 100, span 100

    // Much wider than the trace: as high as the rectangle, centred across.
    auto wide = MarkShape::fitted(trace, 100, QRectF(0, 0, 400, 50));
    ASSERT_EQ(wide.size(), 3u);
    // The scale is the smaller of 400/100 and 50/100, so 0.5: the trace is 50 wide and starts at
    // (400 - 50) / 2 = 175.
    EXPECT_EQ(wide[0], QPointF(175, 0));
    EXPECT_EQ(wide[1], QPointF(200, 50));
    EXPECT_EQ(wide[2], QPointF(225, 0));

    // Much higher: as wide as the rectangle, centred down; the origin moves it.
    auto tall = MarkShape::fitted(trace, 100, QRectF(10, 20, 50, 400));
    // Scale 0.5 again, now set by the width: the trace is 50 high, so its top lies (400 - 50) / 2
    // = 175 below the rectangle's top at 20.
    EXPECT_EQ(tall[0], QPointF(10, 20 + 175));
    EXPECT_EQ(tall[2], QPointF(60, 20 + 175));

    // A flat trace is a line across the full width, about the middle: its
    // span counts as 1 unit, which is centred (scale 10 here, so 15 to 25).
    auto flat = MarkShape::fitted(QStringLiteral("M0 0 L10 0"), 10, QRectF(0, 0, 100, 40));
    ASSERT_EQ(flat.size(), 2u);
    EXPECT_EQ(flat[0], QPointF(0, 15));
    EXPECT_EQ(flat[1], QPointF(100, 15));
}

TEST(MarkShapeTest, EmptyOutlinesAndAspect)
{
    EXPECT_TRUE(MarkShape::outline(QStringLiteral("M0 0"), 10, QRectF(0, 0, 10, 10)).isEmpty());
    EXPECT_TRUE(MarkShape::outline(QString(), 10, QRectF(0, 0, 10, 10)).isEmpty());
    EXPECT_TRUE(MarkShape::outline(QStringLiteral("M0 0 L1 1"), 0, QRectF(0, 0, 10, 10)).isEmpty());
    EXPECT_EQ(MarkShape::aspect(QStringLiteral("M0 0 L10 5"), 0), 0);
    EXPECT_EQ(MarkShape::aspect(QString(), 10), 0);
    // The height is the distance between the lowest and highest y, not the highest y alone: 64 -
    // (-64) = 128, and 128 / 256 = 0.5.
    EXPECT_DOUBLE_EQ(MarkShape::aspect(QStringLiteral("M0 0 L10 64 L20 -64 L256 0"), 256), 0.5);
}

TEST(MarkShapeTest, TrimmedPolylineFollowsLengthFractions)
{
    const std::vector<QPointF> line{{0, 0}, {10, 0}, {10, 10}};
    EXPECT_TRUE(trimmedPolyline(line, 0, 0).empty());
    EXPECT_TRUE(trimmedPolyline(line, 1, 1).empty());
    // The line is 20 long, so the cut runs from 5 to 15 along it: it starts midway on the first
    // leg, keeps the corner at 10 and ends 5 down the second.
    const auto middle = trimmedPolyline(line, 0.25, 0.75);
    ASSERT_EQ(middle.size(), 3u);
    EXPECT_EQ(middle.front(), QPointF(5, 0));
    EXPECT_EQ(middle[1], QPointF(10, 0));
    EXPECT_EQ(middle.back(), QPointF(10, 5));
    const auto clamped = trimmedPolyline(line, -1, 2);
    EXPECT_EQ(clamped.front(), QPointF(0, 0));
    EXPECT_EQ(clamped.back(), QPointF(10, 10));
}

TEST(NoticeTraceTest, JsonNeedsBothKeys)
{
    const NoticeTrace trace{QStringLiteral("M0 0 L4 8"), 4};
    EXPECT_EQ(NoticeTrace::fromJson(trace.toJson()), trace);
    EXPECT_EQ(NoticeTrace::fromJson(R"({"path":"M0 0","width":3,"extra":1})"),
              (NoticeTrace{QStringLiteral("M0 0"), 3}));
    EXPECT_EQ(NoticeTrace::fromJson(R"({"path":"M0 0"})"), std::nullopt);
    EXPECT_EQ(NoticeTrace::fromJson(R"({"width":3})"), std::nullopt);
    EXPECT_EQ(NoticeTrace::fromJson(R"({"path":"M0 0","width":"3"})"), std::nullopt);
    EXPECT_EQ(NoticeTrace::fromJson("not json"), std::nullopt);
    // The largest signed width is kept; one more is refused, not wrapped.
    EXPECT_EQ(NoticeTrace::fromJson(R"({"path":"M0 0","width":9223372036854775807})"),
              (NoticeTrace{QStringLiteral("M0 0"), INT64_MAX}));
    // These are 2^63 and 2^64 - 1. As a double the first is the same as INT64_MAX, and the second
    // would wrap to -1, so the width has to be read as an exact integer.
    EXPECT_EQ(NoticeTrace::fromJson(R"({"path":"M0 0","width":9223372036854775808})"), std::nullopt);
    EXPECT_EQ(NoticeTrace::fromJson(R"({"path":"M0 0","width":18446744073709551615})"), std::nullopt);
    // Equal traces must hash alike to work as keys in QHash or QSet.
    EXPECT_EQ(qHash(trace), qHash(NoticeTrace{QStringLiteral("M0 0 L4 8"), 4}));
}

} } // namespace

/*
 * Checks how a polyline becomes path text, and then that a whole mark drawing is written in that
 * form. The first tests feed path_text hand-made points; the last goes from material to text and
 * looks at its form, number and width.
 */
#include "velmora-core/MarkDrawing.h"
#include "velmora-core/PathText.h"

#include <gtest/gtest.h>

#include <vector>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::engine;

TEST(PathText, Forms)
{
    struct Case {
        const char* name;
        Polyline line;
        std::int64_t num, den, dx, dy;
        const char* expected;
    };
    // Scaling comes before the shift: 4 / 4 + 10 gives 11, where shifting first would give 14 / 4,
    // rounded to 4.
    const Case cases[] = {
        {"scale 1/1", {{0, 0}, {179, 0}, {266, 116}}, 1, 1, 0, 0, "M0 0 L179 0 L266 116"},
        {"scale 1/4 rounds halves away from zero", {{179, 0}, {266, 116}, {-2, -6}}, 1, 4, 0, 0,
         "M45 0 L67 29 L-1 -2"},
        {"shift after scaling", {{4, 8}}, 1, 4, 10, -3, "M11 -1"},
        {"empty polyline", {}, 1, 1, 0, 0, ""},
        {"single point", {{-7, 0}}, 1, 1, 0, 0, "M-7 0"},
        {"extremes stay exact in 64 bits", {{2147483647, -2147483647 - 1}}, 3, 1, 0, 0,
         "M6442450941 -6442450944"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_text(c.line, c.num, c.den, c.dx, c.dy), c.expected);
    }
}

// A scale of zero or below ends the process instead of returning text, hence the death tests.
TEST(PathText, NonPositiveScaleStops)
{
    const Polyline line{{0, 0}};
    EXPECT_DEATH(path_text(line, 0, 1, 0, 0), "scale_num must be positive");
    EXPECT_DEATH(path_text(line, 1, -4, 0, 0), "scale_den must be positive");
}

TEST(MarkDrawing, TextIsDeterministicAndWellFormed)
{
    const std::vector<std::uint8_t> material = {0x61, 0x62, 0x63};
    const Drawing a = mark_drawing(material);
    const Drawing b = mark_drawing(material);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.mark_id, 0x6437B3AC38465133ull);
    EXPECT_EQ(a.mark_id, b.mark_id);
    EXPECT_EQ(a.width, b.width);
    EXPECT_GT(a.width, 0);

    ASSERT_FALSE(a.text.empty());
    EXPECT_EQ(a.text.front(), 'M');
    // The wave ends on the baseline, so its last point must be (width, 0).
    EXPECT_TRUE(a.text.ends_with(" L" + std::to_string(a.width) + " 0")) << a.text;
    for (char ch : a.text) {
        // ASSERT stops at the first bad character instead of reporting each one.
        ASSERT_TRUE(ch == 'M' || ch == 'L' || ch == ' ' || ch == '-' || (ch >= '0' && ch <= '9'))
            << "unexpected character " << int(ch);
    }
    EXPECT_EQ(a.text.find("  "), std::string::npos);
}

} } // namespace

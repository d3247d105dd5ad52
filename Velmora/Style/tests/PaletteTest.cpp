#include "Velmora/Style/Palette.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace velmora::app;

TEST(PaletteTest, EveryMemberHasItsLightAndDarkValue)
{
    struct Case {
        PaletteMember member;
        QRgb light;
        QRgb dark;
    };
    const Case cases[] = {
        {PaletteMember::paper, 0xf1f2ee, 0x060807},    {PaletteMember::ink, 0x141414, 0xeef0f2},
        {PaletteMember::inkSoft, 0x4b524e, 0x8a939b},  {PaletteMember::inkQuiet, 0x636a66, 0x77827d},
        {PaletteMember::rule, 0xd2d5cf, 0x1d2723},     {PaletteMember::ruleStrong, 0xa7aca7, 0x4a5551},
        {PaletteMember::positive, 0x1b7a64, 0x8fe3d0}, {PaletteMember::negative, 0xb0362a, 0xe26d5a},
        {PaletteMember::caution, 0x96590b, 0xf2c078},  {PaletteMember::markInk, 0x141414, 0xf1f2ee},
        {PaletteMember::accent, 0x14624f, 0x4fbfa4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.member));
        const QColor light = Palette::colour(c.member, Appearance::light);
        const QColor dark = Palette::colour(c.member, Appearance::dark);
        EXPECT_EQ(light.rgb() & 0xffffff, c.light);
        EXPECT_EQ(dark.rgb() & 0xffffff, c.dark);
        EXPECT_EQ(light.alpha(), 255);
        EXPECT_EQ(dark.alpha(), 255);
    }
}

TEST(PaletteTest, InkAndMarkInkDifferOnlyInTheDark)
{
    EXPECT_EQ(Palette::colour(PaletteMember::ink, Appearance::light),
              Palette::colour(PaletteMember::markInk, Appearance::light));
    EXPECT_NE(Palette::colour(PaletteMember::ink, Appearance::dark),
              Palette::colour(PaletteMember::markInk, Appearance::dark));
}

TEST(PaletteTest, AppearanceFollowsTheWindowColourAndAForcedChoice)
{
    EXPECT_EQ(Palette::appearanceForWindowColour(QColor(0xef, 0xef, 0xef)), Appearance::light);
    EXPECT_EQ(Palette::appearanceForWindowColour(QColor(0x2a, 0x2a, 0x2a)), Appearance::dark);

    QWidget outer;
    QWidget* inner = new QWidget(&outer);
    Palette::force(&outer, Appearance::dark);
    EXPECT_EQ(Palette::appearanceOf(inner), Appearance::dark);
    EXPECT_EQ(Palette::colourFor(inner, PaletteMember::paper).rgb() & 0xffffff, 0x060807u);
    Palette::force(inner, Appearance::light);
    EXPECT_EQ(Palette::appearanceOf(inner), Appearance::light);
}

TEST(PaletteTest, TintsCarryTheirOpacity)
{
    const QColor c = Palette::colour(Tint(PaletteMember::positive).at(0.6), Appearance::light);
    EXPECT_NEAR(c.alphaF(), 0.6, 0.01);
    EXPECT_EQ(c.rgb() & 0xffffff, 0x1b7a64u);
}

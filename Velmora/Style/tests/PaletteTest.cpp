/*
 * Pins the palette's colour values and checks that drawn widgets really take them on. The early
 * tests ask Palette for colours directly and compare them with literals. The later ones force an
 * appearance on a widget, grab it and read single pixels back, taking any expected colour from
 * Palette itself. Their judgement of what stands out rests on luminance and contrast, which reduce
 * two colours to one ratio.
 */
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/Palette.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora::app;

TEST(PaletteTest, EveryMemberHasItsLightAndDarkValue)
{
    struct Case {
        PaletteMember member;
        QRgb light;
        QRgb dark;
    };
    // A member added to PaletteMember is not noticed here until it gets its own row.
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
        // QColor::rgb() puts 0xff in the top byte whatever the opacity, so it is masked off to
        // match the table, and opacity is checked separately through alpha().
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
    // The two dark values lie close together, 0xeef0f2 against 0xf1f2ee, so this asks for
    // inequality and not for a visible contrast.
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
    // Nothing is forced on inner yet, so the answer comes from its parent; this must run before
    // inner gets a choice of its own, which then wins.
    EXPECT_EQ(Palette::appearanceOf(inner), Appearance::dark);
    EXPECT_EQ(Palette::colourFor(inner, PaletteMember::paper).rgb() & 0xffffff, 0x060807u);
    Palette::force(inner, Appearance::light);
    EXPECT_EQ(Palette::appearanceOf(inner), Appearance::light);
}

TEST(PaletteTest, TintsCarryTheirOpacity)
{
    const QColor c = Palette::colour(Tint(PaletteMember::positive).at(0.6), Appearance::light);
    // One step of 8-bit opacity is about 0.004, so the tolerance admits rounding but not a
    // neighbouring opacity such as 0.65.
    EXPECT_NEAR(c.alphaF(), 0.6, 0.01);
    EXPECT_EQ(c.rgb() & 0xffffff, 0x1b7a64u);
}

namespace {

double luminance(const QColor& colour)
{
    // Channels are stored gamma-encoded and must be made linear before they are weighted; the
    // weights add up to 1, so white gives 1 and black 0.
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger over the smaller makes the order of arguments irrelevant. Equal colours
    // give 1, and white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Widgets the kit does not paint itself take the forced appearance too, and
// a field that made its own text colour while light still follows to dark.
TEST(PaletteTest, NativeWidgetsFollowAForcedAppearance)
{
    QWidget root;
    root.resize(300, 200);
    auto* plain = new QLineEdit(&root);
    plain->setFrame(false);
    plain->setGeometry(10, 10, 200, 30);
    auto* ink = new InkField(&root);
    ink->setGeometry(10, 50, 200, 30);
    auto* bar = new QScrollBar(Qt::Vertical, &root);
    bar->setGeometry(260, 10, 14, 180);
    // The value stays at 0, so the handle rests at the top, and the pixel read at (267, 140) falls
    // on the groove, midway across the bar and 130 px down it.
    bar->setRange(0, 100);
    root.show();
    // Both passes use the same widgets, so a colour kept from the light pass fails the dark one.
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        Palette::force(&root, appearance);
        const QImage picture = root.grab().toImage();
        const QColor paper = Palette::colour(PaletteMember::paper, appearance);
        // The underscore keeps this from hiding the field named ink, which is still needed below.
        const QColor ink_ = Palette::colour(PaletteMember::ink, appearance);
        // The typing field shows paper, not a white box.
        EXPECT_EQ(QColor(picture.pixel(100, 25)).rgb(), paper.rgb());
        EXPECT_EQ(plain->palette().color(QPalette::Text).rgb(), ink_.rgb());
        EXPECT_EQ(ink->palette().color(QPalette::Text).rgb(), ink_.rgb());
        EXPECT_EQ(ink->palette().color(QPalette::Window).rgb(), paper.rgb());
        // The scroll bar's groove is near the paper, never a light strip in
        // the dark.
        const QColor groove(picture.pixel(267, 140));
        // White against the dark paper would come to about 20, far over this limit.
        EXPECT_LT(contrast(groove, paper), 1.6) << groove.name().toStdString();
    }
}

// The switch's knob stands out from its track, on and off, in both
// appearances (3:1, what a control's parts need).
TEST(PaletteTest, SwitchKnobStandsOutFromItsTrack)
{
    for (const bool on : {false, true}) {
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            SCOPED_TRACE(std::string(on ? "on " : "off ") + (appearance == Appearance::light ? "light" : "dark"));
            KitSwitch control(on, PaletteMember::positive);
            // The control has no parent or layout to size it, and the sample points below are
            // worked out from its size hint.
            control.resize(control.sizeHint());
            Palette::force(&control, appearance);
            const QImage picture = control.grab().toImage();
            const QSize size = control.sizeHint();
            // The knob is sampled 12 px from the right end when on and from the left when off; the
            // track is sampled 8 px from the opposite end.
            const int knobX = on ? size.width() - 12 : 12;
            const int trackX = on ? 8 : size.width() - 8;
            // Scales from widget to picture coordinates: at two device pixels per point, x=12
            // reads pixel 24.
            const QColor knob(picture.pixel(knobX * picture.width() / size.width(), picture.height() / 2));
            const QColor track(picture.pixel(trackX * picture.width() / size.width(), picture.height() / 2));
            EXPECT_GE(contrast(knob, track), 3.0) << knob.name().toStdString() << " on " << track.name().toStdString();
        }
    }
}

} } // namespace

/*
 * Resolves palette members to colours for a light or dark appearance. A widget's appearance comes
 * from the nearest forced setting on it or its parents, and otherwise from how light the
 * application's window colour is. That setting lives in a dynamic property which force writes and
 * appearanceOf reads, so custom painting follows it without being told. Native widgets get the
 * same colours through a QPalette built from the same table.
 */
#include "Velmora/Style/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace velmora::app::Palette {

namespace {

// Both are written without an alpha byte; QColor::fromRgb ignores alpha and gives an opaque
// colour, and a tint's opacity is put on afterwards.
struct Pair {
    QRgb light;
    QRgb dark;
};

Pair pairOf(PaletteMember member)
{
    switch (member) {
    case PaletteMember::paper: return {0xf1f2ee, 0x060807};
    case PaletteMember::ink: return {0x141414, 0xeef0f2};
    case PaletteMember::inkSoft: return {0x4b524e, 0x8a939b};
    case PaletteMember::inkQuiet: return {0x636a66, 0x77827d};
    case PaletteMember::rule: return {0xd2d5cf, 0x1d2723};
    case PaletteMember::ruleStrong: return {0xa7aca7, 0x4a5551};
    case PaletteMember::positive: return {0x1b7a64, 0x8fe3d0};
    case PaletteMember::negative: return {0xb0362a, 0xe26d5a};
    case PaletteMember::caution: return {0x96590b, 0xf2c078};
    case PaletteMember::markInk: return {0x141414, 0xf1f2ee};
    case PaletteMember::accent: return {0x14624f, 0x4fbfa4};
    }
    // Reached only by a value that is none of the members above, which gets the ink pair. With no
    // default case, a compiler that checks enum switches can point out a new member that has no
    // colours.
    return {0x141414, 0xeef0f2};
}

constexpr const char* forcedProperty = "velmoraAppearance";

} // namespace

QColor colour(PaletteMember member, Appearance appearance)
{
    const Pair pair = pairOf(member);
    return QColor::fromRgb(appearance == Appearance::light ? pair.light : pair.dark);
}

QColor colour(Tint tint, Appearance appearance)
{
    QColor c = colour(tint.member, appearance);
    c.setAlphaF(static_cast<float>(std::clamp(tint.opacity, 0.0, 1.0)));
    return c;
}

// The paper pair falls clearly on either side of the half: light paper has a lightness of about
// 0.94, dark paper about 0.03. A palette made by widgetPalette is therefore read back as the
// appearance it was made for.
Appearance appearanceForWindowColour(const QColor& window)
{
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

Appearance appearanceOf(const QWidget* widget)
{
    // The widget itself is asked first, so an inner setting wins over an outer one. The walk also
    // passes from a window to its parent widget, and a null widget goes straight to the
    // application's colour.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant forced = w->property(forcedProperty);
        if (forced.isValid()) {
            return forced.toString() == QLatin1String("dark") ? Appearance::dark : Appearance::light;
        }
    }
    return appearanceForWindowColour(QGuiApplication::palette().color(QPalette::Window));
}

QPalette widgetPalette(Appearance appearance)
{
    const auto c = [appearance](PaletteMember member) { return colour(member, appearance); };
    QPalette p;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // The disabled group differs only in its window, field and button text, which drop to
        // quiet ink.
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, c(PaletteMember::paper));
        p.setColor(group, QPalette::WindowText, c(off ? PaletteMember::inkQuiet : PaletteMember::ink));
        p.setColor(group, QPalette::Base, c(PaletteMember::paper));
        p.setColor(group, QPalette::AlternateBase, c(PaletteMember::rule));
        p.setColor(group, QPalette::Text, c(off ? PaletteMember::inkQuiet : PaletteMember::ink));
        p.setColor(group, QPalette::PlaceholderText, c(PaletteMember::inkQuiet));
        p.setColor(group, QPalette::Button, c(PaletteMember::paper));
        p.setColor(group, QPalette::ButtonText, c(off ? PaletteMember::inkQuiet : PaletteMember::ink));
        p.setColor(group, QPalette::BrightText, c(PaletteMember::paper));
        // The shades native widgets draw frames, grooves and handles with:
        // the two rules, so a scroll bar is a quiet line on paper, not a
        // light strip.
        p.setColor(group, QPalette::Light, c(PaletteMember::rule));
        p.setColor(group, QPalette::Midlight, c(PaletteMember::rule));
        p.setColor(group, QPalette::Mid, c(PaletteMember::ruleStrong));
        p.setColor(group, QPalette::Dark, c(PaletteMember::ruleStrong));
        p.setColor(group, QPalette::Shadow, c(PaletteMember::ruleStrong));
        p.setColor(group, QPalette::Highlight, c(PaletteMember::accent));
        p.setColor(group, QPalette::HighlightedText, c(PaletteMember::paper));
        p.setColor(group, QPalette::Link, c(PaletteMember::accent));
        p.setColor(group, QPalette::LinkVisited, c(PaletteMember::accent));
        p.setColor(group, QPalette::ToolTipBase, c(PaletteMember::paper));
        p.setColor(group, QPalette::ToolTipText, c(PaletteMember::ink));
    }
    return p;
}

void settleApplication()
{
    // The appearance is read from the palette in force before that palette is replaced. Calling
    // this again keeps the same appearance, as the new window colour is that appearance's paper.
    QApplication::setPalette(widgetPalette(appearanceOf(nullptr)));
}

void force(QWidget* root, std::optional<Appearance> appearance)
{
    if (root == nullptr) {
        return;
    }
    if (appearance) {
        // Set before the palette, because setPalette notifies widgets at once and a handler that
        // asks for the appearance must find the new one.
        root->setProperty(forcedProperty,
                          *appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        root->setPalette(widgetPalette(*appearance));
    } else {
        // An invalid QVariant removes a dynamic property, so appearanceOf passes this widget by
        // and looks further up.
        root->setProperty(forcedProperty, QVariant());
        // An empty palette resolves nothing of its own: the widget inherits.
        root->setPalette(QPalette());
    }
    root->update();
    // Descendants that look their colours up while painting need a repaint even if their own
    // palette did not change. One with a setting of its own keeps its appearance.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        child->update();
    }
}

QColor colourFor(const QWidget* widget, Tint tint)
{
    return colour(tint, appearanceOf(widget));
}

} // namespace velmora::app::Palette

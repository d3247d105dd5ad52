#pragma once

#include <QColor>
#include <QPalette>
#include <optional>

class QWidget;

namespace velmora::app {

// Light or dark: which of a palette member's two values is drawn.
enum class Appearance { light, dark };

// The eleven colours every screen draws with. Each has a light and a dark
// value; which one is drawn is decided where it is drawn (see appearanceOf),
// so no screen asks which appearance is active.
enum class PaletteMember {
    paper,
    ink,
    inkSoft,
    inkQuiet,
    rule,
    ruleStrong,
    positive,
    negative,
    caution,
    markInk,
    accent,
};

// A palette member together with the opacity it is drawn at (tints such as
// 60 % of positive are made where they are used, never stored).
struct Tint {
    PaletteMember member = PaletteMember::ink;
    qreal opacity = 1.0;

    constexpr Tint(PaletteMember m, qreal o = 1.0) : member(m), opacity(o) {}
    Tint at(qreal o) const { return Tint(member, opacity * o); }
    bool operator==(const Tint&) const = default;
};

namespace Palette {

// The member's fully opaque value in the given appearance.
QColor colour(PaletteMember member, Appearance appearance);

// The tint's value (with its opacity as alpha) in the given appearance.
QColor colour(Tint tint, Appearance appearance);

// The appearance for a desktop palette's window colour: a dark window means
// the dark appearance (the toolkit offers no colour-scheme hint of its own).
Appearance appearanceForWindowColour(const QColor& window);

// The appearance a widget draws in: the nearest forced appearance among the
// widget and its ancestors, otherwise the one the desktop's palette implies.
Appearance appearanceOf(const QWidget* widget);

// The toolkit palette of an appearance, built from the members, so the
// widgets the kit does not paint itself (typing fields, scroll bars, menus)
// draw on paper with ink like everything else.
QPalette widgetPalette(Appearance appearance);

// Gives the application the toolkit palette of the desktop's appearance, so
// native widgets outside any forced appearance follow it too.
void settleApplication();

// Forces an appearance on a widget and everything inside it (or, with none,
// lets it follow the desktop again), native widgets included through the
// toolkit palette, and redraws them at once.
void force(QWidget* root, std::optional<Appearance> appearance);

// The member as drawn by this widget now.
QColor colourFor(const QWidget* widget, Tint tint);

} // namespace Palette

} // namespace velmora::app

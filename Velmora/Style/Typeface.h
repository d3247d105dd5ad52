#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace velmora::app {

// The two brand families, by the names the check looks for.
inline const QString monoFamily = QStringLiteral("Spline Sans Mono");
inline const QString serifFamily = QStringLiteral("Newsreader");

// The system text style a size is set relative to. The desktop has no
// user text size, so the styles scale by 1, but each text still names its
// style so that the kit's choices stay visible and testable.
enum class TextStyle { largeTitle, title, title2, title3, headline, body, footnote, caption, caption2 };

enum class Family { mono, serif };
enum class Weight { light, regular, medium };

// How one text of the kit is set.
struct TypeSpec {
    Family family = Family::mono;
    qreal size = 13.5;            // points (logical pixels)
    TextStyle style = TextStyle::body;
    Weight weight = Weight::regular;
    qreal tracking = 0;           // letter spacing, points
    bool upperCase = false;       // upper-cased before display
    qreal lineSpacing = 0;        // extra space between wrapped lines, points

    bool operator==(const TypeSpec&) const = default;
};

// The kit's type scale.
namespace TypeScale {
TypeSpec heading(qreal size);
TypeSpec locator(qreal size);
extern const TypeSpec note;
extern const TypeSpec why;
extern const TypeSpec tag;
extern const TypeSpec stateChip;
extern const TypeSpec readoutLabel;
extern const TypeSpec readoutValue;
extern const TypeSpec tierWord;
extern const TypeSpec tierDetail;
extern const TypeSpec copyWord;
extern const TypeSpec saidHeadline;
extern const TypeSpec saidDetail;
extern const TypeSpec tinyButton;
extern const TypeSpec goTitle;
extern const TypeSpec goArrow;
TypeSpec choice(bool selected);
extern const TypeSpec helpMark;
TypeSpec sectionTitle(); // help sheet titles: serif 26, title, light
} // namespace TypeScale

namespace Typeface {

// The font for a TypeSpec: the brand family at the size in logical pixels. The
// medium and light files register under their own family names ("Spline
// Sans Mono Medium", "Newsreader Light"), so those come first for their
// weights, with the plain family behind them. Each family is followed by its
// subsets beyond plain Latin ("Spline Sans Mono latin-ext"); what none of
// them has comes from the system's faces.
QFont font(const TypeSpec& spec);

// The families tried for a TypeSpec, in order.
QStringList familiesFor(const TypeSpec& spec);

// Registers the brand font files found in the usual folders (the build's
// resource folder and fonts/ beside the executable). Returns the families
// that were added; registering twice adds nothing new.
QStringList registerBrandFonts();

// The start-up sentence about the brand fonts for a list of available
// families: "Brand fonts loaded." or "MISSING FONTS: ..." naming what is
// missing (exact, case-sensitive names; Newsreader first).
QString missingBrandFontsMessage(const QStringList& availableFamilies);

// The same for the families the process has now.
QString missingBrandFontsMessage();

} // namespace Typeface

} // namespace velmora::app

#pragma once

// The one home of the gallery's look check: every screen a test grabs for
// review by eye is also walked, widget by widget, for the faults a person
// sees at once: a text cut off, two texts on top of each other, a text too
// faint to read against the ground behind it. Screens that cannot pass for
// a stated reason are listed in knownExceptions below, nowhere else.

#include "Velmora/Style/KitText.h"
#include "Velmora/Style/Palette.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace velmora::app::gallery {

// A screen (gallery name, or a prefix of it ending in '*') whose finding of
// the given kind ("clipped", "overlap", "contrast") on the named widget (its
// object name, or its class when it has none; "*" for any) is known, with
// the reason it stands.
struct KnownException {
    const char* screen;
    const char* kind;
    const char* widget;
    const char* reason;
};

inline const std::vector<KnownException>& knownExceptions()
{
    static const std::vector<KnownException> list = {
        // Laid out anew on another branch at the same time; removed once both
        // are in.
        {"check-failed*", "*", "*", "mended on another branch"},
        {"pairing-add-1-typed*", "*", "*", "mended on another branch"},
        {"kit-3-type-back*", "*", "*", "mended on another branch"},
        {"home-ready-registered*", "*", "*", "mended on another branch"},
        {"verdict-*", "*", "*", "mended on another branch"},
    };
    return list;
}

struct Finding {
    QString kind;
    QString widget;
    QString text;
    QString detail;
};

// WCAG relative luminance of an opaque colour.
inline double relativeLuminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A colour with opacity as it shows over an opaque ground.
inline QColor over(const QColor& top, const QColor& ground)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + ground.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + ground.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + ground.blueF() * (1 - a)));
}

// The ground behind a widget: the nearest one (itself or an ancestor) that
// fills its background; otherwise the window colour of its palette, which
// an appearance forced above it sets to paper.
inline QColor groundBehind(const QWidget* widget)
{
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        const QColor base = field->palette().color(QPalette::Base);
        if (base.alpha() == 255) return base;
        widget = widget->parentWidget();
    }
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->testAttribute(Qt::WA_StyledBackground)) {
            const QColor fill = w->palette().color(w->backgroundRole());
            if (fill.alpha() == 255) return fill;
        }
    }
    return widget->palette().color(QPalette::Window);
}

inline QString nameOf(const QWidget* widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

struct TextWidget {
    const QWidget* widget;
    QString text;
    QFont font;
    QColor colour;
};

inline bool visibleIn(const QWidget* widget, const QWidget* root)
{
    return widget->isVisibleTo(root) && widget->width() > 0 && widget->height() > 0;
}

// The visible, non-empty texts under root.
inline std::vector<TextWidget> textWidgets(const QWidget& root)
{
    std::vector<TextWidget> texts;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (!visibleIn(w, &root)) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            if (label->text().trimmed().isEmpty() || label->textFormat() == Qt::RichText) continue;
            texts.push_back({w, label->text(), label->font(), label->palette().color(label->foregroundRole())});
        } else if (const auto* field = qobject_cast<const QLineEdit*>(w)) {
            // What is typed scrolls inside the field, so only its colour and
            // its place are checked, not its width.
            if (field->text().isEmpty()) continue;
            texts.push_back({w, field->text(), field->font(), field->palette().color(QPalette::Text)});
        } else if (const auto* kit = qobject_cast<const KitText*>(w)) {
            if (kit->shownText().trimmed().isEmpty()) continue;
            texts.push_back({w, kit->shownText(), kit->textFont(), kit->drawnColour()});
        }
    }
    return texts;
}

// Needed size of a text at the widget's width against the widget's own.
inline std::optional<QString> clipping(const TextWidget& t)
{
    const QRect box = t.widget->contentsRect();
    const QFontMetrics metrics(t.font);
    if (const auto* kit = qobject_cast<const KitText*>(t.widget)) {
        const int needed = kit->heightForWidth(kit->width());
        if (needed > kit->height() + 1) {
            return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(kit->height());
        }
        // A single word wider than the widget is cut whatever the wrapping.
        for (const QString& word : t.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
            const int width = metrics.horizontalAdvance(word);
            if (width > box.width() + 1) {
                return QStringLiteral("word \"%1\" needs %2 px, has %3").arg(word).arg(width).arg(box.width());
            }
        }
        return std::nullopt;
    }
    const auto* label = qobject_cast<const QLabel*>(t.widget);
    if (label == nullptr) return std::nullopt;
    const int flags = (label->wordWrap() ? Qt::TextWordWrap : 0) | label->alignment().toInt();
    const QRect needed = metrics.boundingRect(QRect(0, 0, box.width(), 100000), flags, t.text);
    if (needed.width() > box.width() + 1 || needed.height() > box.height() + 1) {
        return QStringLiteral("needs %1x%2 px, has %3x%4")
            .arg(needed.width())
            .arg(needed.height())
            .arg(box.width())
            .arg(box.height());
    }
    return std::nullopt;
}

// Every fault of the kinds above in the widget tree as it stands now.
inline std::vector<Finding> lookFindings(const QWidget& root)
{
    std::vector<Finding> findings;
    const std::vector<TextWidget> texts = textWidgets(root);
    for (const TextWidget& t : texts) {
        if (auto clipped = clipping(t)) findings.push_back({QStringLiteral("clipped"), nameOf(t.widget), t.text, *clipped});
        const QColor ground = groundBehind(t.widget);
        const double ratio = contrastRatio(over(t.colour, ground), ground);
        const double wanted = t.font.pointSizeF() >= 18 ? 3.0 : 4.5;
        if (ratio + 1e-6 < wanted) {
            findings.push_back({QStringLiteral("contrast"), nameOf(t.widget), t.text,
                                QStringLiteral("%1:1 against %2, wants %3:1")
                                    .arg(ratio, 0, 'f', 2)
                                    .arg(ground.name())
                                    .arg(wanted)});
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QRect a(texts[i].widget->mapTo(&root, QPoint(0, 0)), texts[i].widget->size());
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            if (texts[i].widget->isAncestorOf(texts[j].widget) || texts[j].widget->isAncestorOf(texts[i].widget)) continue;
            const QRect b(texts[j].widget->mapTo(&root, QPoint(0, 0)), texts[j].widget->size());
            if (a.intersects(b)) {
                findings.push_back({QStringLiteral("overlap"), nameOf(texts[i].widget), texts[i].text,
                                    QStringLiteral("overlaps %1 \"%2\"").arg(nameOf(texts[j].widget), texts[j].text)});
            }
        }
    }
    return findings;
}

inline const KnownException* knownFor(const QString& screen, const Finding& finding)
{
    for (const KnownException& known : knownExceptions()) {
        const QString pattern = QString::fromLatin1(known.screen);
        const bool screenMatches = pattern.endsWith(QLatin1Char('*')) ? screen.startsWith(pattern.chopped(1))
                                                                      : screen == pattern;
        const bool kindMatches = QLatin1String(known.kind) == QLatin1String("*") || finding.kind == QLatin1String(known.kind);
        const bool widgetMatches =
            QLatin1String(known.widget) == QLatin1String("*") || finding.widget == QLatin1String(known.widget);
        if (screenMatches && kindMatches && widgetMatches) return &known;
    }
    return nullptr;
}

// Fails the running test for each finding on the screen that is not a known
// exception, naming the screen, the widget and its text.
inline void expectClearLook(const QWidget& root, const QString& screen)
{
    for (const Finding& finding : lookFindings(root)) {
        if (knownFor(screen, finding) != nullptr) continue;
        ADD_FAILURE() << screen.toStdString() << ": " << finding.kind.toStdString() << " "
                      << finding.widget.toStdString() << " \"" << finding.text.toStdString()
                      << "\": " << finding.detail.toStdString();
    }
}

// Where the gallery's pictures go; made on first use.
inline QString galleryFolder()
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR);
    QDir().mkpath(folder);
    return folder;
}

// Saves the widget as it stands as <name>.png in the gallery and checks its
// look; true when the picture was written.
inline bool grabAndCheck(QWidget& widget, const QString& name)
{
    QCoreApplication::processEvents();
    expectClearLook(widget, name);
    const QImage image = widget.grab().toImage();
    return !image.isNull() && image.save(galleryFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Saves the widget in both appearances as <name>-light.png and
// <name>-dark.png, checking its look in each, then lets it follow the
// desktop again.
inline void grabBoth(QWidget& view, const QString& name)
{
    QCoreApplication::processEvents();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Palette::force(&view, appearance);
        const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        EXPECT_TRUE(grabAndCheck(view, name + suffix)) << (name + suffix).toStdString();
    }
    Palette::force(&view, std::nullopt);
}

} // namespace velmora::app::gallery

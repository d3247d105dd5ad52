#pragma once

// The one home of the gallery's look check: every screen a test grabs for
// review by eye is also walked, widget by widget, for the faults a person
// sees at once: a text cut off, two texts on top of each other, a text too
// faint to read against what is drawn behind it, a box, switch or field
// line too faint to make out, content that scrolls with no sign of it, and
// a text or control left outside the window, a control that shows no mark
// while it has the keyboard or whose mark runs into words, values of one
// column out of line, a button drawn as words with nothing under them that
// tells it from a caption, and the two appearances of one state laid out
// apart. Screens that cannot pass for
// a stated reason are listed in knownExceptions below, nowhere else.

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/KitSwitch.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Palette.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRadioButton>
#include <QScrollBar>
#include <QEvent>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace velmora::app::gallery {

// A screen (gallery name, or a prefix of it ending in '*') whose finding of
// the given kind ("clipped", "overlap", "contrast", "control", "focus",
// "scroll", "outside", "action") on the named widget (its
// object name, or its class when it has none; "*" for any) showing the given
// text ("*" for any) is known, with the reason it stands.
struct KnownException {
    const char* screen;
    const char* kind;
    const char* widget;
    const char* text;
    const char* reason;
};

inline const std::vector<KnownException>& knownExceptions()
{
    static const std::vector<KnownException> list = {
        // Marks that are not words and are hidden from assistive technology:
        // they are drawn faint on purpose, so they point without competing
        // with the words beside them.
        {"*", "contrast", "choiceArrow", "\u2192", "the choice row's arrow is a faint pointer, not words"},
        {"*", "contrast", "detailsArrow", "*", "the details fold's arrow is a faint pointer, not words"},
        {"scan-*", "contrast", "velmora::app::KitText", "\u00b7", "the dot between the scan steps is a faint separator"},
        // The word sits at 80 % until the pointer is over it, when it takes
        // its full colour; at full colour it passes.
        {"*", "contrast", "copyWord", "COPY", "\"COPY\" is quieted at rest and full under the pointer"},
        // Open faults the wider keyboard check found, to be mended on their
        // screens: the ring of a sent row runs into the words of what opens
        // right under it, and the remove button of a composed question
        // shows no ring at all.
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

// The ground behind a typing field that fills its own: its base. None for
// every other widget, whose ground is read from the picture.
inline std::optional<QColor> ownGround(const QWidget* widget)
{
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        const QColor base = field->palette().color(QPalette::Base);
        if (base.alpha() == 255) return base;
    }
    return std::nullopt;
}

// Swallows the paint of one widget while the screen is drawn, so that the
// picture shows what lies behind it: whatever the ground is (paper, a
// gradient, a camera picture), it is measured as the person sees it.
class PaintSwallower : public QObject {
public:
    explicit PaintSwallower(QWidget* target) : m_target(target) { m_target->installEventFilter(this); }
    ~PaintSwallower() override { m_target->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return watched == m_target && event->type() == QEvent::Paint;
    }

private:
    QWidget* m_target;
};

// The region of the root as drawn, with or without one widget's own paint.
inline QImage drawnRegion(const QWidget& root, const QRect& region, const QWidget* without = nullptr)
{
    std::optional<PaintSwallower> swallow;
    if (without != nullptr) swallow.emplace(const_cast<QWidget*>(without));
    return const_cast<QWidget&>(root).grab(region).toImage().convertToFormat(QImage::Format_RGB32);
}

// WCAG relative luminance of an opaque 8-bit pixel.
inline double pixelLuminance(QRgb pixel)
{
    static const std::array<double, 256> linear = [] {
        std::array<double, 256> table{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            table[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return table;
    }();
    return 0.2126 * linear[qRed(pixel)] + 0.7152 * linear[qGreen(pixel)] + 0.0722 * linear[qBlue(pixel)];
}

inline double pixelContrast(QRgb a, QRgb b)
{
    const double la = pixelLuminance(a);
    const double lb = pixelLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The commonest pixel of a picture.
inline QRgb commonestPixel(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) & 0xffffff];
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](auto a, auto b) { return a.second < b.second; })->first;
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

// The part of the widget the person can see, in the root's coordinates: its
// rectangle cut by every ancestor's (a scrolled-away row shows nothing).
inline QRect shownRect(const QWidget* widget, const QWidget* root)
{
    QRect shown(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != root; w = w->parentWidget()) {
        shown &= QRect(w->mapTo(root, QPoint(0, 0)), w->size());
    }
    return shown & root->rect();
}

// The visible, non-empty texts under root.
inline std::vector<TextWidget> textWidgets(const QWidget& root)
{
    std::vector<TextWidget> texts;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        // Sheets and dialogs the screen opened are windows of their own,
        // grabbed and checked on their own.
        if (w->window() != root.window() || !visibleIn(w, &root) || shownRect(w, &root).isEmpty()) continue;
        if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const bool rich = label->textFormat() == Qt::RichText
                              || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            const QString shown = rich ? QTextDocumentFragment::fromHtml(label->text()).toPlainText() : label->text();
            if (shown.trimmed().isEmpty()) continue;
            texts.push_back({w, shown, label->font(), label->palette().color(label->foregroundRole())});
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
    if (t.text != label->text()) {
        // Rich text: the label's own measure of its laid-out document.
        const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        if (needed > label->height() + 1) {
            return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
        }
        return std::nullopt;
    }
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

// How a text stands out from what is drawn behind it: its ink (its colour,
// laid over the ground at its opacity) against the pixels its glyphs cover,
// as drawn with the text and without it. Over a ground that changes under
// the text (a gradient, a picture) the worst tenth of its glyphs decides.
struct TextContrast {
    double ratio;
    QColor ground;
};

inline TextContrast textContrast(const QWidget& root, const TextWidget& t)
{
    if (const auto own = ownGround(t.widget)) return {contrastRatio(over(t.colour, *own), *own), *own};
    const QRect region = shownRect(t.widget, &root);
    const QImage with = drawnRegion(root, region);
    const QImage without = drawnRegion(root, region, t.widget);
    std::vector<std::pair<double, QRgb>> glyphs;
    for (int y = 0; y < with.height() && y < without.height(); ++y) {
        for (int x = 0; x < with.width() && x < without.width(); ++x) {
            const QRgb drawn = with.pixel(x, y);
            const QRgb behind = without.pixel(x, y);
            if ((drawn & 0xffffff) == (behind & 0xffffff)) continue;
            const QColor ground = QColor::fromRgb(behind);
            glyphs.emplace_back(contrastRatio(over(t.colour, ground), ground), behind);
        }
    }
    if (glyphs.empty()) {
        // Nothing of it shows: drawn in the ground's own colour, or covered
        // (which the overlap check names).
        const QColor ground = QColor::fromRgb(commonestPixel(without));
        return {contrastRatio(over(t.colour, ground), ground), ground};
    }
    const auto worst = glyphs.begin() + static_cast<std::ptrdiff_t>(glyphs.size() / 10);
    std::nth_element(glyphs.begin(), worst, glyphs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return {worst->first, QColor::fromRgb(worst->second)};
}

// The controls whose drawing alone tells what they are and how they stand:
// boxes and switches (their indicator and any focus mark), the line under a
// typing field, and the scroll bar that shows an area goes on.
inline std::vector<const QWidget*> drawnControls(const QWidget& root)
{
    std::vector<const QWidget*> controls;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (w->window() != root.window() || !visibleIn(w, &root) || shownRect(w, &root).isEmpty()) continue;
        const bool control = qobject_cast<const QCheckBox*>(w) != nullptr || qobject_cast<const QRadioButton*>(w) != nullptr
                             || qobject_cast<const KitSwitch*>(w) != nullptr
                             || (qobject_cast<const RuleLine*>(w) != nullptr && qobject_cast<const Underline*>(w->parentWidget()) != nullptr)
                             || (qobject_cast<const QScrollBar*>(w) != nullptr && static_cast<const QScrollBar*>(w)->maximum() > 0);
        if (control) controls.push_back(w);
    }
    return controls;
}

// Whether a control can be made out: the part of its drawing that stands
// 3:1 from what lies behind it spans most of what it draws, so a box shows
// its edge and a switch its track, not only a knob or a tick. None when it
// can; otherwise what a person sees of it.
inline std::optional<QString> faintControl(const QWidget& root, const QWidget* control)
{
    const QRect region = shownRect(control, &root);
    const QImage with = drawnRegion(root, region);
    const QImage without = drawnRegion(root, region, control);
    QRect drawn;
    QRect strong;
    double best = 1.0;
    QRgb ground = 0;
    for (int y = 0; y < with.height() && y < without.height(); ++y) {
        for (int x = 0; x < with.width() && x < without.width(); ++x) {
            const double ratio = pixelContrast(with.pixel(x, y), without.pixel(x, y));
            if (ratio > best) {
                best = ratio;
                ground = without.pixel(x, y);
            }
            if (ratio >= 1.1) drawn |= QRect(x, y, 1, 1);
            if (ratio + 1e-6 >= 3.0) strong |= QRect(x, y, 1, 1);
        }
    }
    if (ground == 0) ground = commonestPixel(without);
    const QString measured = QStringLiteral("at most %1:1 against %2, wants 3:1")
                                 .arg(best, 0, 'f', 2)
                                 .arg(QColor::fromRgb(ground).name());
    if (strong.isEmpty()) return measured;
    if (strong.width() * 5 < drawn.width() * 4 || strong.height() * 5 < drawn.height() * 4) {
        return QStringLiteral("only %1x%2 of its %3x%4 px stand 3:1 from the ground")
            .arg(strong.width())
            .arg(strong.height())
            .arg(drawn.width())
            .arg(drawn.height());
    }
    return std::nullopt;
}

// The widgets a person reaches with Tab: every enabled one that takes the
// keyboard from it, whatever it is (a button, a typing field, a scrolling
// area, a list).
inline std::vector<QWidget*> keyboardControls(const QWidget& root)
{
    std::vector<QWidget*> controls;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        // Only a window that is open can give a control the keyboard.
        if (w->window() != root.window() || !w->isVisible() || !visibleIn(w, &root) || shownRect(w, &root).isEmpty())
            continue;
        // A widget that hands its keyboard to another is checked as that one.
        if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->focusProxy() == nullptr) controls.push_back(w);
    }
    return controls;
}

// Whether what changed between two pictures of one place is a mark a person
// sees: it stands 3:1 from what was there before and spans most of what
// changed, so it is a mark and not a tint. None when it is.
inline std::optional<QString> faintMark(const QImage& plain, const QImage& marked)
{
    QRect changed;
    QRect strong;
    double best = 1.0;
    QRgb ground = 0;
    for (int y = 0; y < plain.height() && y < marked.height(); ++y) {
        for (int x = 0; x < plain.width() && x < marked.width(); ++x) {
            const double ratio = pixelContrast(marked.pixel(x, y), plain.pixel(x, y));
            if (ratio > best) {
                best = ratio;
                ground = plain.pixel(x, y);
            }
            if (ratio >= 1.1) changed |= QRect(x, y, 1, 1);
            if (ratio + 1e-6 >= 3.0) strong |= QRect(x, y, 1, 1);
        }
    }
    if (changed.isEmpty()) return QStringLiteral("nothing changes when it has the keyboard");
    if (ground == 0) ground = commonestPixel(plain);
    if (strong.isEmpty()) {
        return QStringLiteral("its keyboard mark stands at most %1:1 against %2, wants 3:1")
            .arg(best, 0, 'f', 2)
            .arg(QColor::fromRgb(ground).name());
    }
    if (strong.width() * 5 < changed.width() * 4 || strong.height() * 5 < changed.height() * 4) {
        return QStringLiteral("only %1x%2 of its %3x%4 px keyboard mark stand 3:1 from the ground")
            .arg(strong.width())
            .arg(strong.height())
            .arg(changed.width())
            .arg(changed.height());
    }
    return std::nullopt;
}

// The pixels of the words shown in a region of the root: what changes when
// every text there is left undrawn.
inline std::vector<bool> wordPixels(const QWidget& root, const QRect& region)
{
    std::vector<bool> words(static_cast<std::size_t>(region.width()) * region.height(), false);
    const QImage with = drawnRegion(root, region);
    std::vector<std::unique_ptr<PaintSwallower>> swallowed;
    for (const TextWidget& t : textWidgets(root)) {
        if (shownRect(t.widget, &root).intersects(region))
            swallowed.push_back(std::make_unique<PaintSwallower>(const_cast<QWidget*>(t.widget)));
    }
    if (swallowed.empty()) return words;
    const QImage without = drawnRegion(root, region);
    swallowed.clear();
    for (int y = 0; y < with.height() && y < without.height() && y < region.height(); ++y)
        for (int x = 0; x < with.width() && x < without.width() && x < region.width(); ++x)
            words[static_cast<std::size_t>(y) * region.width() + x] = pixelContrast(with.pixel(x, y), without.pixel(x, y)) >= 1.1;
    return words;
}

// Where a keyboard mark drawn between two pictures lies on or against the
// words around it (one pixel apart or less): a ring through a letter. None
// when it keeps clear of them.
inline std::optional<QString> markOnWords(const QImage& plain, const QImage& marked, const std::vector<bool>& words,
                                          const QRect& region)
{
    const auto word = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < region.width() && y < region.height()
               && words[static_cast<std::size_t>(y) * region.width() + x];
    };
    for (int y = 0; y < plain.height() && y < marked.height() && y < region.height(); ++y) {
        for (int x = 0; x < plain.width() && x < marked.width() && x < region.width(); ++x) {
            if (pixelContrast(marked.pixel(x, y), plain.pixel(x, y)) < 1.1) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (word(x + dx, y + dy))
                        return QStringLiteral("its keyboard mark runs into the words at (%1, %2)")
                            .arg(region.x() + x + dx)
                            .arg(region.y() + y + dy);
        }
    }
    return std::nullopt;
}

// Whether a control shows that it has the keyboard: drawn once without the
// keyboard and once with it, what changes must stand 3:1 from what was
// there before and span most of what changes, so a person sees a mark and
// not a tint. The focus is given back as it was. Its window must be the
// active one. None when it shows; otherwise what a person sees of it.
inline std::optional<QString> unmarkedFocus(const QWidget& root, QWidget* control)
{
    const QPointer<QWidget> hadFocus = QApplication::focusWidget();
    // Drawn as after the person pressed Tab in its window: a control given
    // the keyboard by the window's opening shows no mark, and need not.
    QWidget* window = control->window();
    const bool keyboardUsed = window->testAttribute(Qt::WA_KeyboardFocusChange);
    window->setAttribute(Qt::WA_KeyboardFocusChange, true);
    // The window's keyboard use is put back first, so that the control
    // given the focus back takes it as it had it, with or without its mark.
    // A control given the keyboard is scrolled into sight, as Tab brings it;
    // each page is put back where it stood, so that the check leaves the
    // screen as it found it.
    std::vector<std::pair<QPointer<QScrollBar>, int>> scrolled;
    for (QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>())
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()})
            scrolled.emplace_back(bar, bar->value());
    const auto restore = [&] {
        window->setAttribute(Qt::WA_KeyboardFocusChange, keyboardUsed);
        if (hadFocus) hadFocus->setFocus(Qt::OtherFocusReason);
        else if (control->hasFocus()) control->clearFocus();
        for (const auto& [bar, value] : scrolled)
            if (bar) bar->setValue(value);
    };
    control->setFocus(Qt::TabFocusReason);
    if (control->hasFocus()) control->clearFocus();
    // A mark may reach a few pixels past the control's own rectangle.
    const QRect region = shownRect(control, &root).adjusted(-6, -6, 6, 6) & root.rect();
    const QImage plain = drawnRegion(root, region);
    control->setFocus(Qt::TabFocusReason);
    if (!control->hasFocus()) {
        restore();
        return QStringLiteral("cannot be given the keyboard");
    }
    const QImage focused = drawnRegion(root, region);
    // A caret stands in the words it types; every other mark keeps clear
    // of them.
    std::optional<QString> onWords;
    if (qobject_cast<const QAbstractButton*>(control) != nullptr) {
        control->clearFocus();
        onWords = markOnWords(plain, focused, wordPixels(root, region), region);
    }
    restore();
    if (auto faint = faintMark(plain, focused)) return faint;
    return onWords;
}

// The words of a kit button drawn as words alone: its one shown kit text,
// in the monospaced face every text button of the kit is set in. None for a
// button that shows more than one (a row, a title with its chevron, a title
// with its arrow) or none, for a row set in the serif face (a heading or a
// line of words to pick among, which the hairlines of their list mark), and
// for a button that holds a state (a tab, a chosen choice), which its state
// marks.
inline const KitText* wordsOfTextButton(const QWidget& root, const QAbstractButton* button)
{
    if (qobject_cast<const KitButton*>(button) == nullptr || button->isCheckable()) return nullptr;
    const KitText* words = nullptr;
    for (const KitText* kit : button->findChildren<KitText*>()) {
        if (!visibleIn(kit, &root) || kit->shownText().trimmed().isEmpty()) continue;
        if (words != nullptr) return nullptr;
        words = kit;
    }
    return words != nullptr && words->spec().family == Family::mono ? words : nullptr;
}

// Whether a button drawn as words shows that it is an action and not a
// caption: in one of the lines of pixels just under its words, what the
// button draws besides them spans most of their width, as the rule under
// every text button of the kit does. None when it does.
inline std::optional<QString> unruledWords(const QWidget& root, const QAbstractButton* button, const KitText* words)
{
    const QRect region = shownRect(button, &root);
    if (region.isEmpty()) return std::nullopt;
    const QImage with = drawnRegion(root, region);
    const QImage noWords = drawnRegion(root, region, words);
    // The ground: the button and everything in it left undrawn.
    std::vector<std::unique_ptr<PaintSwallower>> swallowed;
    swallowed.push_back(std::make_unique<PaintSwallower>(const_cast<QAbstractButton*>(button)));
    for (QWidget* inside : button->findChildren<QWidget*>())
        swallowed.push_back(std::make_unique<PaintSwallower>(inside));
    const QImage bare = drawnRegion(root, region);
    swallowed.clear();
    const int width = std::min({with.width(), noWords.width(), bare.width()});
    const int height = std::min({with.height(), noWords.height(), bare.height()});
    QRect glyphs;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixelContrast(with.pixel(x, y), noWords.pixel(x, y)) >= 1.1) glyphs |= QRect(x, y, 1, 1);
    // Words that draw nothing are the contrast check's to name.
    if (glyphs.isEmpty()) return std::nullopt;
    // Under the lowest letter (a descender's foot included) the rule of a
    // kit button lies within a few points.
    const int reach = static_cast<int>(std::ceil(14 * with.devicePixelRatio()));
    for (int y = glyphs.bottom() + 1; y < height && y <= glyphs.bottom() + reach; ++y) {
        int covered = 0;
        for (int x = glyphs.left(); x <= glyphs.right(); ++x)
            if (pixelContrast(noWords.pixel(x, y), bare.pixel(x, y)) >= 1.1) ++covered;
        if (covered * 5 >= glyphs.width() * 4) return std::nullopt;
    }
    return QStringLiteral("nothing under its words marks it as something to press");
}

// Whether a scrolling area whose content goes on past what shows says so:
// its scroll bar is shown.
inline std::optional<QString> unmarkedScroll(const QAbstractScrollArea* area, const QWidget& root)
{
    for (const QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        if (bar->maximum() > bar->minimum() && !bar->isVisibleTo(&root)) {
            return QStringLiteral("%1 px more content with no sign that it scrolls").arg(bar->maximum() - bar->minimum());
        }
    }
    return std::nullopt;
}

// The part of a widget the person can bring into view: its rectangle cut
// by its ancestors and the window, except that content on a scrolling page
// can be scrolled to.
inline QRect reachableRect(const QWidget* widget, const QWidget* root)
{
    QRect reach(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* w = widget->parentWidget(); w != nullptr && w != root; w = w->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
        if (area != nullptr && area->viewport() == w) return reach;
        reach &= QRect(w->mapTo(root, QPoint(0, 0)), w->size());
    }
    return reach & root->rect();
}

// The texts and controls under root, where they are meant to be seen.
inline std::vector<const QWidget*> shownParts(const QWidget& root)
{
    std::vector<const QWidget*> parts;
    for (const QWidget* w : root.findChildren<QWidget*>()) {
        if (w->window() != root.window() || !visibleIn(w, &root)) continue;
        const bool text = qobject_cast<const KitText*>(w) != nullptr || qobject_cast<const QLabel*>(w) != nullptr;
        const bool control = qobject_cast<const QAbstractButton*>(w) != nullptr || qobject_cast<const QLineEdit*>(w) != nullptr;
        if (!text && !control) continue;
        // A button's words go where the button goes.
        bool inButton = false;
        for (const QWidget* up = w->parentWidget(); up != nullptr && up != &root; up = up->parentWidget())
            inButton = inButton || qobject_cast<const QAbstractButton*>(up) != nullptr;
        if (!inButton) parts.push_back(w);
    }
    return parts;
}

// Label and value readouts that a person reads as one column: their labels
// start at one x and each stands within a line or two of the one above.
// Every value of such a column starts at one x; the findings name each
// value that does not, against the column's first.
inline std::vector<Finding> valuesOutOfLine(const QWidget& root)
{
    struct Line {
        const Readout* readout;
        QRect label;
        int valueX;
    };
    std::vector<Line> lines;
    for (const Readout* readout : root.findChildren<Readout*>()) {
        if (readout->window() != root.window() || !visibleIn(readout, &root)) continue;
        const KitText* label = readout->labelText();
        lines.push_back({readout, QRect(label->mapTo(&root, QPoint(0, 0)), label->size()),
                         readout->valueText()->mapTo(&root, QPoint(0, 0)).x()});
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.label.x() != b.label.x() ? a.label.x() < b.label.x() : a.label.y() < b.label.y();
    });
    std::vector<Finding> findings;
    std::size_t first = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Line& above = lines[i - 1];
        const Line& line = lines[i];
        // A new column: another left edge, or a gap wider than two lines.
        if (line.label.x() != above.label.x() || line.label.top() - above.label.bottom() > 2 * above.label.height()) {
            first = i;
            continue;
        }
        if (std::abs(line.valueX - lines[first].valueX) > 1) {
            findings.push_back({QStringLiteral("column"), nameOf(line.readout), line.readout->labelText()->shownText(),
                                QStringLiteral("its value starts at x=%1, the value of %2 above it at x=%3")
                                    .arg(line.valueX)
                                    .arg(lines[first].readout->labelText()->shownText())
                                    .arg(lines[first].valueX)});
        }
    }
    return findings;
}

// Every fault of the kinds above in the widget tree as it stands now.
inline std::vector<Finding> lookFindings(const QWidget& root)
{
    std::vector<Finding> findings;
    const std::vector<TextWidget> texts = textWidgets(root);
    for (const TextWidget& t : texts) {
        if (auto clipped = clipping(t)) findings.push_back({QStringLiteral("clipped"), nameOf(t.widget), t.text, *clipped});
        const TextContrast measured = textContrast(root, t);
        const double ratio = measured.ratio;
        const QColor ground = measured.ground;
        const double wanted = t.font.pointSizeF() >= 18 ? 3.0 : 4.5;
        if (ratio + 1e-6 < wanted) {
            findings.push_back({QStringLiteral("contrast"), nameOf(t.widget), t.text,
                                QStringLiteral("%1:1 against %2, wants %3:1")
                                    .arg(ratio, 0, 'f', 2)
                                    .arg(ground.name())
                                    .arg(wanted)});
        }
    }
    for (const QWidget* control : drawnControls(root)) {
        if (auto faint = faintControl(root, control)) {
            findings.push_back({QStringLiteral("control"), nameOf(control), QString(), *faint});
        }
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (button->window() != root.window() || !visibleIn(button, &root)) continue;
        if (const KitText* words = wordsOfTextButton(root, button)) {
            if (auto unruled = unruledWords(root, button, words))
                findings.push_back({QStringLiteral("action"), nameOf(button), words->shownText(), *unruled});
        }
    }
    const std::vector<QWidget*> keyboard = keyboardControls(root);
    if (!keyboard.empty()) {
        // The keyboard goes to the active window only; a window behind a
        // modal sheet cannot take it, and the person cannot Tab there either.
        QWidget* window = root.window();
        const QPointer<QWidget> wasActive = QApplication::activeWindow();
        // Activating a window hands its first control the keyboard; the
        // screen is left with the focus it had, so that no mark stays drawn
        // for the next grab or check.
        const QPointer<QWidget> hadFocus = window->focusWidget();
        // Handed the keyboard directly: running the event loop here would
        // also run work the screen queued and move it out of its state.
        if (!window->isActiveWindow()) QApplication::setActiveWindow(window);
        if (window->isActiveWindow()) {
            for (QWidget* control : keyboard) {
                if (auto unmarked = unmarkedFocus(root, control)) {
                    findings.push_back({QStringLiteral("focus"), nameOf(control), control->accessibleName(), *unmarked});
                }
            }
        }
        if (QWidget* now = window->focusWidget(); now != hadFocus) {
            if (hadFocus) hadFocus->setFocus(Qt::OtherFocusReason);
            else if (now) now->clearFocus();
        }
        if (wasActive && wasActive != window) QApplication::setActiveWindow(wasActive);
    }
    for (Finding& finding : valuesOutOfLine(root)) findings.push_back(std::move(finding));
    for (const QAbstractScrollArea* area : root.findChildren<QAbstractScrollArea*>()) {
        if (area->window() != root.window() || !visibleIn(area, &root)) continue;
        if (auto unmarked = unmarkedScroll(area, root)) {
            findings.push_back({QStringLiteral("scroll"), nameOf(area), QString(), *unmarked});
        }
    }
    for (const QWidget* part : shownParts(root)) {
        const QRect whole(part->mapTo(&root, QPoint(0, 0)), part->size());
        const QRect reach = reachableRect(part, &root);
        // A pixel or two past an edge is rounding, not something cut away.
        if (reach.width() + 2 < whole.width() || reach.height() + 2 < whole.height()) {
            const auto* kit = qobject_cast<const KitText*>(part);
            const auto* label = qobject_cast<const QLabel*>(part);
            const auto* button = qobject_cast<const QAbstractButton*>(part);
            const QString text = kit ? kit->shownText() : label ? label->text() : button ? button->accessibleName() : QString();
            findings.push_back({QStringLiteral("outside"), nameOf(part), text,
                                QStringLiteral("%1x%2 px of its %3x%4 can be seen, at (%5, %6) in a %7x%8 window")
                                    .arg(reach.width())
                                    .arg(reach.height())
                                    .arg(whole.width())
                                    .arg(whole.height())
                                    .arg(whole.x())
                                    .arg(whole.y())
                                    .arg(root.width())
                                    .arg(root.height())});
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QRect a = shownRect(texts[i].widget, &root);
        for (std::size_t j = i + 1; j < texts.size(); ++j) {
            if (texts[i].widget->isAncestorOf(texts[j].widget) || texts[j].widget->isAncestorOf(texts[i].widget)) continue;
            const QRect b = shownRect(texts[j].widget, &root);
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
        const bool textMatches = QLatin1String(known.text) == QLatin1String("*") || finding.text == QString::fromUtf8(known.text);
        if (screenMatches && kindMatches && widgetMatches && textMatches) return &known;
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

// A strip of paper at a given width standing for the column a piece sits in
// on its screen: as tall as the piece needs at that width, and growing with
// it when the piece fills in later, as a column in a scrolling window does.
class PaperPanel : public QWidget {
public:
    PaperPanel(QWidget* inside, int width)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 16, 24, 16);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        layout->addWidget(inside);
        layout->addStretch(1);
        setFixedWidth(width);
        fitHeight();
    }

protected:
    bool event(QEvent* event) override
    {
        const bool handled = QWidget::event(event);
        if (event->type() == QEvent::LayoutRequest) fitHeight();
        return handled;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
    }

private:
    void fitHeight()
    {
        const int height = layout()->totalHeightForWidth(width());
        resize(width(), height > 0 ? height : layout()->totalSizeHint().height());
    }
};

// Where every widget shown in the view stands, one line each, in the
// order the widgets were made.
inline QStringList layoutOf(const QWidget& view)
{
    QStringList places;
    places << QStringLiteral("view %1x%2").arg(view.width()).arg(view.height());
    for (const QWidget* w : view.findChildren<QWidget*>()) {
        if (w->window() != view.window() || !visibleIn(w, &view)) continue;
        const QPoint at = w->mapTo(&view, QPoint(0, 0));
        places << QStringLiteral("%1 at (%2, %3) %4x%5").arg(nameOf(w)).arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
    }
    return places;
}

// Brings the screen to where the person would see it: a window not yet
// shown opens at its own size, and the work queued by what the test just did
// (widgets shown later, layouts redone, openings faded in) is finished. A
// screen made again meanwhile (a model told the same thing twice) is laid out
// anew: the passes go on until nothing has moved since the last one.
inline void settleAsShown(QWidget& widget)
{
    if (widget.isWindow() && !widget.isVisible()) widget.show();
    QStringList before;
    for (int pass = 0; pass < 40; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QStringList now = layoutOf(widget);
        if (pass >= 2 && now == before) break;
        before = std::move(now);
    }
}

// The state a grab is named for, as a question the screen answers ("is the
// column still checking?"). A grab waits until the answer is yes and is
// refused when it is no by the time the picture has been taken, so that a
// picture is never filed under a state that had not arrived or had already
// gone.
using Shows = std::function<bool()>;

// How the screen is brought up for its grab: shown, as the person sees it
// once it is open; or just opened, for a state that opening moves on from
// at once (a window before its start-up work, a list before it is read):
// shown and laid out, with the work its opening queued not yet run.
enum class Bringing { shown, asBuilt };

// The state of a grab's name: the name without its appearance.
inline QString stateOf(const QString& name)
{
    for (const QLatin1String suffix : {QLatin1String("-light"), QLatin1String("-dark")})
        if (name.endsWith(suffix)) return name.chopped(suffix.size());
    return name;
}

// A digest of what a picture shows, pixel for pixel.
inline QByteArray pixelDigest(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(rgb.width()) + 'x' + QByteArray::number(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb pixel = line[x] & 0xffffff;
            hash.addData(QByteArrayView(reinterpret_cast<const char*>(&pixel), sizeof pixel));
        }
    }
    return hash.result().toHex();
}

// Files the picture's digest under its name in the folder's digest list
// and names every other state whose picture is the same, pixel for pixel:
// two states that look alike mean that one grab was taken before its state
// arrived. Both appearances of one state may match (a screen that is dark
// whatever the desktop); the same name filed again replaces its digest.
// Only finished digests are read: another test grabbing side by side
// writes its digest under a passing name of its own first.
inline QStringList sameAsOtherStates(const QString& folder, const QString& name, const QImage& image)
{
    const QString digests = folder + QStringLiteral("/.digests");
    const QString ending = QStringLiteral(".digest");
    QDir().mkpath(digests);
    const QByteArray digest = pixelDigest(image);
    QStringList same;
    for (const QFileInfo& other : QDir(digests).entryInfoList({QLatin1Char('*') + ending}, QDir::Files)) {
        const QString otherName = other.fileName().chopped(ending.size());
        if (stateOf(otherName) == stateOf(name)) continue;
        QFile file(other.filePath());
        if (file.open(QIODevice::ReadOnly) && file.read(256).trimmed() == digest) same << otherName;
    }
    // Written whole or not at all: tests grab side by side.
    QSaveFile file(digests + QLatin1Char('/') + name + ending);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(digest + '\n');
        file.commit();
    }
    same.sort();
    return same;
}

// Brings the screen up for its grab and waits until it shows its state;
// false, with a failure, when the state does not come.
inline bool bringUp(QWidget& widget, const QString& name, Bringing bringing, const Shows& shows)
{
    if (bringing == Bringing::shown) {
        settleAsShown(widget);
    } else {
        if (widget.isWindow() && !widget.isVisible()) widget.show();
        for (int pass = 0; pass < 3; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    if (!shows) return true;
    QElapsedTimer waited;
    waited.start();
    while (!shows() && bringing == Bringing::shown && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (shows()) return true;
    ADD_FAILURE() << name.toStdString() << ": the screen never showed the state this grab is named for";
    return false;
}

// Saves the widget in its present appearance as <name>.png in the gallery
// and checks its look; true when the picture was written. For tests that
// set each appearance themselves.
inline bool grabAndCheck(QWidget& widget, const QString& name, const Shows& shows = {},
                         Bringing bringing = Bringing::shown)
{
    if (!bringUp(widget, name, bringing, shows)) return false;
    expectClearLook(widget, name);
    const QImage image = widget.grab().toImage();
    if (shows && !shows()) {
        ADD_FAILURE() << name.toStdString() << ": the state this grab is named for had gone by the time it was taken";
        return false;
    }
    if (image.isNull()) return false;
    for (const QString& other : sameAsOtherStates(galleryFolder(), name, image)) {
        ADD_FAILURE() << name.toStdString() << " is the same picture as " << other.toStdString()
                      << ": one of the two was grabbed in another state than its name says";
    }
    return image.save(galleryFolder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Saves the widget in both appearances as <name>-light.png and
// <name>-dark.png, checking its look in each, then lets it follow the
// desktop again; true when both pictures were written. The two pictures
// show one state: laid out apart, the screen moved on between them.
inline bool grabBoth(QWidget& view, const QString& name, const Shows& shows = {},
                     Bringing bringing = Bringing::shown)
{
    bool written = true;
    std::optional<QStringList> lightLayout;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        Palette::force(&view, appearance);
        const QString suffix = appearance == Appearance::light ? QStringLiteral("-light") : QStringLiteral("-dark");
        const bool saved = grabAndCheck(view, name + suffix, shows, bringing);
        EXPECT_TRUE(saved) << (name + suffix).toStdString();
        written = saved && written;
        const QStringList layout = layoutOf(view);
        if (!lightLayout) {
            lightLayout = layout;
            continue;
        }
        // Compared as sets of places: a screen that makes its widgets again
        // for an update that changes nothing shown lists them in another
        // order, yet shows the same state.
        QStringList lightPlaces = *lightLayout;
        QStringList darkPlaces = layout;
        lightPlaces.sort();
        darkPlaces.sort();
        for (qsizetype i = 0; i < std::max(darkPlaces.size(), lightPlaces.size()); ++i) {
            const QString light = i < lightPlaces.size() ? lightPlaces.at(i) : QStringLiteral("nothing");
            const QString dark = i < darkPlaces.size() ? darkPlaces.at(i) : QStringLiteral("nothing");
            if (light == dark) continue;
            ADD_FAILURE() << name.toStdString() << ": the light picture shows " << light.toStdString()
                          << " where the dark one shows " << dark.toStdString()
                          << ": the screen moved on between the two grabs";
            break;
        }
    }
    Palette::force(&view, std::nullopt);
    return written;
}

} // namespace velmora::app::gallery

#pragma once

#include "Velmora/Style/Baseline.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Typeface.h"

#include <QWidget>

namespace velmora::app {

// One text of the kit: a font from the type scale, a palette tint resolved
// when drawn, optional upper-casing, tracking and line spacing. It wraps at
// word boundaries onto as many lines as it needs (never cut off vertically)
// unless it is limited to a number of lines or told never to wrap.
class KitText : public QWidget, public HasBaseline {
    Q_OBJECT
public:
    KitText(const QString& text, const TypeSpec& spec, Tint tint, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setSpec(const TypeSpec& spec);
    void setTint(Tint tint);
    // 0: no limit. With 1 the text stays on one line and is elided.
    void setMaxLines(int lines);
    // Never wrapped or truncated: the widget is as wide as its text.
    void setNoWrap(bool noWrap);
    void setAlignment(Qt::Alignment alignment);
    void setMinimumTextWidth(qreal width);

    const QString& text() const { return m_text; }
    // The text as drawn (upper-cased when its TypeSpec says so).
    QString shownText() const;
    const TypeSpec& spec() const { return m_spec; }
    Tint tint() const { return m_tint; }
    QFont textFont() const { return m_font; }
    // The colour drawn now, in this widget's appearance.
    QColor drawnColour() const;
    // Number of lines at the given width.
    int lineCount(int width) const;
    // Where the first line stands, from the widget's top.
    qreal firstBaseline() const override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Laid {
        qreal height = 0;
        int lines = 0;
    };
    Laid layoutAt(qreal width, class QPainter* painter, const QColor& colour) const;
    qreal naturalWidth() const;
    void changed();

    QString m_text;
    TypeSpec m_spec;
    Tint m_tint;
    QFont m_font;
    int m_maxLines = 0;
    bool m_noWrap = false;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    qreal m_minTextWidth = 0;
    // The size asked for when the text last changed, and the height at the
    // width it had then.
    struct Needs {
        QSize hint;
        int height = -1;
        bool operator==(const Needs&) const = default;
    };
    Needs m_needs;
};

} // namespace velmora::app

#pragma once

#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Typeface.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace velmora::app {

// The kit's underline around a typing field, drawn active while the field
// has the keyboard.
class FocusUnderline : public Underline {
    Q_OBJECT
public:
    explicit FocusUnderline(QWidget* field, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_field;
};

// A frameless typing field for a few lines of words: one line high when
// empty, growing with what is typed up to `maxLines`, then scrolling.
class GrowingText : public QPlainTextEdit {
    Q_OBJECT
public:
    GrowingText(const TypeSpec& face, const QString& placeholder, int maxLines, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();
    int m_maxLines;
};

// Words the person may select and copy (a link, a shared detail), in the
// kit's type and a palette tint resolved as it is drawn.
class SelectableText : public QLabel {
    Q_OBJECT
public:
    SelectableText(const QString& text, const TypeSpec& face, Tint tint, QWidget* parent = nullptr);
    Tint tint() const { return m_tint; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint m_tint;
};

} // namespace velmora::app

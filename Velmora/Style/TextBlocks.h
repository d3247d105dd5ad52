#pragma once

#include "Velmora/Style/KitText.h"

#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace velmora::app {

// The paper ground of every screen. `intensity` is carried but the fill is
// the same plain paper for every value.
class Substrate : public QWidget {
    Q_OBJECT
public:
    explicit Substrate(qreal intensity = 0.2, QWidget* parent = nullptr);
    qreal intensity() const { return m_intensity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_intensity;
};

// A serif heading: Newsreader light at `size`, wrapping.
class Heading : public KitText {
    Q_OBJECT
public:
    Heading(const QString& text, qreal size, Tint colour = PaletteMember::ink, QWidget* parent = nullptr);
};

// Body copy: mono 13.5 with 5 points between lines.
class Note : public KitText {
    Q_OBJECT
public:
    explicit Note(const QString& text, Tint colour = PaletteMember::ink, QWidget* parent = nullptr);
};

// A small explanation: mono 12 with 4 points between lines.
class Why : public KitText {
    Q_OBJECT
public:
    explicit Why(const QString& text, Tint colour = PaletteMember::inkQuiet, QWidget* parent = nullptr);
};

// A line exactly one device pixel high across the offered width.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(Tint colour = PaletteMember::rule, QWidget* parent = nullptr);

    // The line's height in points at a display scale: 1 / scale above 1,
    // otherwise 1.
    static qreal thickness(qreal displayScale);
    // The height drawn on this widget's display now.
    qreal lineHeight() const;
    Tint colour() const { return m_colour; }

    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint m_colour;
};

// A rule of a given height in a tint (the underline of the kit's buttons).
class RuleLine : public QWidget {
    Q_OBJECT
public:
    RuleLine(Tint tint, qreal height, QWidget* parent = nullptr);
    void setTint(Tint tint);
    void setThickness(qreal height);
    Tint tint() const { return m_tint; }
    qreal thickness() const { return m_height; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint m_tint;
    qreal m_height;
};

// One titled row of a list: a hairline, the title with a trailing view, the
// view below and, when `why` is not empty, an explanation.
class Row : public QWidget {
    Q_OBJECT
public:
    Row(const QString& what, const QString& why, const TypeSpec& whatFont, QWidget* trailing = nullptr,
        QWidget* below = nullptr, QWidget* parent = nullptr);

    KitText* whatText() const { return m_what; }
    Why* whyText() const { return m_why; }

private:
    KitText* m_what = nullptr;
    Why* m_why = nullptr;
};

// A label and its value on one baseline; labels take at least 64 points so
// that consecutive readouts line up their values. Readouts that stand in one
// block make one column: each label is as wide as the widest among them, so
// a label longer than 64 points does not push its value out of line.
class Readout : public QWidget {
    Q_OBJECT
public:
    Readout(const QString& label, const QString& value, Tint colour = PaletteMember::ink,
            QWidget* parent = nullptr);
    KitText* labelText() const { return m_label; }
    KitText* valueText() const { return m_value; }

    static constexpr int minimumLabelWidth = 64;

protected:
    bool event(QEvent* event) override;

private:
    // The width this readout's label needs on its own.
    qreal ownLabelWidth() const;
    void lineUpColumn();

    KitText* m_label;
    KitText* m_value;
};

// The words a failure is shown in.
struct ErrorWords {
    QString headline;
    std::optional<QString> detail;
    bool operator==(const ErrorWords&) const = default;
};

// Turns the platform's generic "The operation couldn't be completed." into a
// plain headline with the rest as detail; any other text is its own headline.
ErrorWords errorWords(const QString& text);

// Something that failed: the headline in negative and the detail below it.
class Said : public QWidget {
    Q_OBJECT
public:
    explicit Said(const QString& text, QWidget* parent = nullptr);
    KitText* headline() const { return m_headline; }
    KitText* detail() const { return m_detail; }

private:
    KitText* m_headline;
    KitText* m_detail = nullptr;
};

} // namespace velmora::app

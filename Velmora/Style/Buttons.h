#pragma once

#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"

#include <QAbstractButton>
#include <functional>
#include <optional>

class QVBoxLayout;

namespace velmora::app {

// A small upper-case word: the place tag at the head of every screen, or a
// quiet caption.
class Tag : public KitText {
    Q_OBJECT
public:
    Tag(const QString& text, bool quiet = false, std::optional<Tint> colour = std::nullopt,
        QWidget* parent = nullptr);
    // A set colour wins; otherwise quiet gives inkQuiet and not quiet accent.
    static Tint colourFor(bool quiet, std::optional<Tint> colour);
};

// A status word in a tone's colour, without background or border.
class StateChip : public KitText {
    Q_OBJECT
public:
    enum class Tone { yes, no, warn, neutral, quiet, ink };
    StateChip(const QString& text, Tone tone, QWidget* parent = nullptr);
    static PaletteMember colourOf(Tone tone);
};

// The base of the kit's buttons: a plain, chrome-less button whose look is
// its child widgets and whose whole rectangle is clickable.
class KitButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit KitButton(std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hovering() const { return m_hovering; }
    virtual void hoverChanged() {}

private:
    bool m_hovering = false;
};

// The look of every text button: its words and, along the bottom of the 5
// points under them, a rule 1 point high in the words' tint at 45 %, as
// wide as the words. The rule is what tells an action from a caption, so
// every button drawn as words shows its words through this one piece.
// It stands on its words' baseline, the rule hanging below it.
class ActionWords : public QWidget, public HasBaseline {
    Q_OBJECT
public:
    ActionWords(const QString& words, const TypeSpec& face, Tint tint, QWidget* parent = nullptr);
    KitText* text() const { return m_text; }
    RuleLine* rule() const { return m_rule; }
    // The words and their rule in a new tint.
    void setTint(Tint tint);
    qreal firstBaseline() const override { return m_text->firstBaseline(); }

private:
    KitText* m_text;
    RuleLine* m_rule;
};

// A word with a thin rule under it.
class TinyButton : public KitButton {
    Q_OBJECT
public:
    TinyButton(const QString& title, Tint tint, std::optional<bool> selected, std::function<void()> action,
               QWidget* parent = nullptr);
    KitText* titleText() const { return m_title; }
    RuleLine* rule() const { return m_rule; }

private:
    KitText* m_title;
    RuleLine* m_rule;
};

// The main action of a screen: title, arrow and a rule, full width.
class GoButton : public KitButton {
    Q_OBJECT
public:
    GoButton(const QString& title, Tint tint, bool enabled, std::function<void()> action,
             QWidget* parent = nullptr);
    void setGoEnabled(bool enabled);
    KitText* titleText() const { return m_title; }
    KitText* arrowText() const { return m_arrow; }
    RuleLine* rule() const { return m_rule; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    Tint m_tint;
    KitText* m_title;
    KitText* m_arrow;
    RuleLine* m_rule;
};

// One of a set of choices; the selected one is heavier and ruled in tint.
class ChoiceButton : public KitButton {
    Q_OBJECT
public:
    ChoiceButton(const QString& title, bool selected, Tint tint, std::function<void()> action,
                 QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    KitText* titleText() const { return m_title; }
    RuleLine* rule() const { return m_rule; }

private:
    bool m_selected;
    Tint m_tint;
    QVBoxLayout* m_block;
    KitText* m_title;
    RuleLine* m_rule;
};

// An input field with a rule under it that turns positive while active.
class Underline : public QWidget {
    Q_OBJECT
public:
    Underline(bool active, QWidget* field, QWidget* parent = nullptr);
    void setActive(bool active);
    RuleLine* rule() const { return m_rule; }

private:
    RuleLine* m_rule;
};

} // namespace velmora::app

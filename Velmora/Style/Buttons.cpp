#include "Velmora/Style/Buttons.h"

#include "Velmora/Style/KeyboardMark.h"

#include <QEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLayout>
#include <QVBoxLayout>

namespace velmora::app {

Tag::Tag(const QString& text, bool quiet, std::optional<Tint> colour, QWidget* parent)
    : KitText(text, TypeScale::tag, colourFor(quiet, colour), parent)
{
}

Tint Tag::colourFor(bool quiet, std::optional<Tint> colour)
{
    if (colour) {
        return *colour;
    }
    return quiet ? PaletteMember::inkQuiet : PaletteMember::accent;
}

StateChip::StateChip(const QString& text, Tone tone, QWidget* parent)
    : KitText(text, TypeScale::stateChip, colourOf(tone), parent)
{
    setAlignment(Qt::AlignRight);
}

PaletteMember StateChip::colourOf(Tone tone)
{
    switch (tone) {
    case Tone::yes: return PaletteMember::positive;
    case Tone::no: return PaletteMember::negative;
    case Tone::warn: return PaletteMember::caution;
    case Tone::neutral: return PaletteMember::inkSoft;
    case Tone::quiet: return PaletteMember::inkQuiet;
    case Tone::ink: return PaletteMember::ink;
    }
    return PaletteMember::ink;
}

KitButton::KitButton(std::function<void()> action, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    pressedByEnter(this);
    ringOutside(this);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

QSize KitButton::sizeHint() const
{
    return (layout() != nullptr ? layout()->sizeHint() : QSize(44, 44)).expandedTo(minimumSize());
}

QSize KitButton::minimumSizeHint() const
{
    return (layout() != nullptr ? layout()->minimumSize() : QSize(44, 44)).expandedTo(minimumSize());
}

bool KitButton::hasHeightForWidth() const
{
    return layout() != nullptr && layout()->hasHeightForWidth();
}

int KitButton::heightForWidth(int width) const
{
    return layout() != nullptr ? layout()->totalHeightForWidth(width) : -1;
}

// The look is the child widgets', and the ring that shows the button has
// the keyboard is drawn around it (ringOutside), clear of its words.
void KitButton::paintEvent(QPaintEvent*) {}

void KitButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    hoverChanged();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    hoverChanged();
    QAbstractButton::leaveEvent(event);
}

namespace {
// Children only show the button; clicks reach the button itself.
template <typename W>
W* passive(W* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}
} // namespace

// The rule under a button's words is their tint at this opacity.
constexpr qreal ruleOpacity = 0.45;

ActionWords::ActionWords(const QString& words, const TypeSpec& face, Tint tint, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text = passive(new KitText(words, face, tint, this));
    m_text->setNoWrap(true);
    m_rule = passive(new RuleLine(tint.at(ruleOpacity), 1, this));
    // The rule lies along the bottom of the words' 5 points of space, so it
    // takes the last of those points rather than adding one.
    auto* block = new QVBoxLayout(this);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(5 - 1);
    block->addWidget(m_text);
    block->addWidget(m_rule);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ActionWords::setTint(Tint tint)
{
    m_text->setTint(tint);
    m_rule->setTint(tint.at(ruleOpacity));
}

TinyButton::TinyButton(const QString& title, Tint tint, std::optional<bool> selected, std::function<void()> action,
                       QWidget* parent)
    : KitButton(std::move(action), parent)
{
    setAccessibleName(title);
    if (selected.value_or(false)) {
        setCheckable(true);
        setChecked(true);
    }
    auto* words = new ActionWords(title, TypeScale::tinyButton, tint, this);
    m_title = words->text();
    m_title->setObjectName(QStringLiteral("tinyTitle"));
    m_rule = words->rule();
    m_rule->setObjectName(QStringLiteral("tinyRule"));

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch(1);
    frame->addWidget(words);
    frame->addStretch(1);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

GoButton::GoButton(const QString& title, Tint tint, bool enabled, std::function<void()> action, QWidget* parent)
    : KitButton(std::move(action), parent), m_tint(tint)
{
    setAccessibleName(title);
    m_title = passive(new KitText(title, TypeScale::goTitle, tint, this));
    m_title->setObjectName(QStringLiteral("goTitle"));
    m_arrow = passive(new KitText(QStringLiteral("\u2192"), TypeScale::goArrow, tint, this));
    m_arrow->setObjectName(QStringLiteral("goArrow"));
    m_arrow->setNoWrap(true);
    m_arrow->setAccessibleName(QString());
    m_rule = passive(new RuleLine(tint.at(0.6), 1, this));
    m_rule->setObjectName(QStringLiteral("goRule"));

    // The rule lies inside the 12 points under the row, not below them.
    // Between title and arrow: the row's spacing on each side of a flexible
    // space of at least 8 points; the layout puts spacing only between the
    // two words, so the fixed part carries the second spacing.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 12, 0, 12 - 1);
    row->setSpacing(10);
    row->addWidget(m_title, 1, Qt::AlignTop);
    row->addSpacing(8 + 10);
    row->addWidget(m_arrow, 0, Qt::AlignTop);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addLayout(row, 1);
    stack->addWidget(m_rule);
    setMinimumHeight(48);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setGoEnabled(enabled);
}

void GoButton::setGoEnabled(bool enabled)
{
    setEnabled(enabled);
    restyle();
}

void GoButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        restyle();
    }
    KitButton::changeEvent(event);
}

void GoButton::restyle()
{
    // isEnabled() is false inside any disabled container too.
    const bool on = isEnabled();
    const Tint text = on ? m_tint : Tint(PaletteMember::inkQuiet);
    m_title->setTint(text);
    m_arrow->setTint(text);
    m_rule->setTint(on ? m_tint.at(0.6) : Tint(PaletteMember::inkQuiet, 0.5));
}

ChoiceButton::ChoiceButton(const QString& title, bool selected, Tint tint, std::function<void()> action,
                           QWidget* parent)
    : KitButton(std::move(action), parent), m_selected(!selected), m_tint(tint)
{
    setAccessibleName(title);
    m_title = passive(new KitText(title, TypeScale::choice(false), PaletteMember::inkSoft, this));
    m_title->setObjectName(QStringLiteral("choiceTitle"));
    m_title->setNoWrap(true);
    m_rule = passive(new RuleLine(Tint(PaletteMember::inkQuiet, 0.4), 1, this));
    m_rule->setObjectName(QStringLiteral("choiceRule"));

    // The rule lies along the bottom of the title's 6 points of space, so the
    // block keeps its height when the rule thickens on selection.
    m_block = new QVBoxLayout();
    m_block->setContentsMargins(0, 0, 0, 0);
    m_block->setSpacing(6 - 1);
    m_block->addWidget(m_title);
    m_block->addWidget(m_rule);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addStretch(1);
    frame->addLayout(m_block);
    frame->addStretch(1);
    setMinimumSize(44, 44);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSelected(selected);
}

void ChoiceButton::setSelected(bool selected)
{
    if (selected == m_selected) {
        return;
    }
    m_selected = selected;
    setCheckable(selected);
    setChecked(selected);
    m_title->setSpec(TypeScale::choice(selected));
    m_title->setTint(selected ? m_tint : Tint(PaletteMember::inkSoft));
    m_rule->setThickness(selected ? 1.5 : 1.0);
    m_block->setSpacing(6 - m_rule->sizeHint().height());
    m_rule->setTint(selected ? m_tint : Tint(PaletteMember::inkQuiet, 0.4));
    updateGeometry();
}

Underline::Underline(bool active, QWidget* field, QWidget* parent) : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (field != nullptr) {
        field->setParent(this);
        stack->addWidget(field);
    }
    m_rule = new RuleLine(PaletteMember::ruleStrong, 1, this);
    m_rule->setObjectName(QStringLiteral("underlineRule"));
    stack->addWidget(m_rule);
    setActive(active);
}

void Underline::setActive(bool active)
{
    // Whole colours, not tints: the line is the field's only edge, so it
    // stands 3:1 from paper in both appearances.
    m_rule->setTint(Tint(active ? PaletteMember::positive : PaletteMember::inkQuiet));
}

} // namespace velmora::app

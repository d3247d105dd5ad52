/*
 * Builds the small widgets that device screens are put together from and maps tones to palette
 * colours. The widgets lay out their parts in the constructor from the values passed in, and a
 * press comes back through a callback. Buttons that contain other widgets make those ignore the
 * mouse, so that the press reaches the button. Some widgets change later: a details block keeps
 * its open flag, sign, fade and accessible value in step, an outcome swaps its texts, and the
 * permission row drops its choice after one use.
 */
#include "Velmora/Devices/DeviceChrome.h"

#include "Velmora/Style/TextBlocks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace velmora::app {

using DeviceWords::Tone;

// The switch has no default, so a compiler can warn when a tone is added without a colour; the
// return after it covers a value outside the enum.
PaletteMember lineColour(Tone tone)
{
    switch (tone) {
    case Tone::ink: return PaletteMember::ink;
    case Tone::quiet: return PaletteMember::inkQuiet;
    case Tone::amber: return PaletteMember::caution;
    case Tone::alarm: return PaletteMember::negative;
    }
    return PaletteMember::ink;
}

PaletteMember ledeHeadlineColour(Tone tone) { return tone == Tone::amber ? PaletteMember::caution : PaletteMember::ink; }

// An alarm tone is not coloured here: it gives an inkSoft sentence under an ink headline, while
// lineColour would draw the same tone in negative.
PaletteMember ledeSentenceColour(Tone tone)
{
    return tone == Tone::amber ? PaletteMember::caution : PaletteMember::inkSoft;
}

namespace {

// Children only show a button; clicks reach the button itself.
template <typename W> W* passive(W* widget)
{
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    return widget;
}

// The layout belongs to the widget it is built on. Margins start at zero, and a caller that needs
// some sets them afterwards, as the details body does for its 14 below.
QVBoxLayout* stackOf(QWidget* widget, int spacing)
{
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

const TypeSpec kIndicator{Family::mono, 12, TextStyle::footnote, Weight::regular};
const TypeSpec kChoiceTitle{Family::serif, 20, TextStyle::title3, Weight::light};
const TypeSpec kWords{Family::serif, 26, TextStyle::title2, Weight::light};

// The toggle of a Details block: a plain button whose label is the block's
// title, with the open state as its accessible value.
class DetailsToggle : public KitButton {
public:
    DetailsToggle(Details* owner, std::function<void()> action) : KitButton(std::move(action), owner), m_owner(owner) {}
    Details* owner() const { return m_owner; }

private:
    Details* m_owner;
};

class DetailsToggleAccessible : public QAccessibleWidget {
public:
    // Takes a DetailsToggle and nothing else, which is what makes the static_cast in text() valid.
    explicit DetailsToggleAccessible(DetailsToggle* toggle) : QAccessibleWidget(toggle, QAccessible::Button) {}
    // Value and hint are asked of the owning block at each query, so they follow its open flag
    // without a second copy to keep in step.
    QString text(QAccessible::Text t) const override
    {
        const Details* details = static_cast<DetailsToggle*>(widget())->owner();
        switch (t) {
        case QAccessible::Value: return details->accessibleValue();
        case QAccessible::Help: return details->accessibleHint();
        default: return QAccessibleWidget::text(t);
        }
    }
};

QAccessibleInterface* detailsToggleFactory(const QString&, QObject* object)
{
    // The toggle declares no meta-object of its own, so it is told apart by
    // its type rather than its class name.
    if (auto* toggle = dynamic_cast<DetailsToggle*>(object)) return new DetailsToggleAccessible(toggle);
    // No interface from here means that Qt goes on to its other factories, so other widgets keep
    // their usual accessibility.
    return nullptr;
}

} // namespace

Lede::Lede(const QString& headline, const std::optional<QString>& sentence, Tone tone, qreal size, QWidget* parent)
    : QWidget(parent)
{
    auto* stack = stackOf(this, 12);
    m_heading = new Heading(headline, size, ledeHeadlineColour(tone), this);
    m_heading->setObjectName(QStringLiteral("ledeHeadline"));
    stack->addWidget(m_heading);
    if (sentence) {
        m_sentence = new Note(*sentence, ledeSentenceColour(tone), this);
        m_sentence->setObjectName(QStringLiteral("ledeSentence"));
        stack->addWidget(m_sentence);
    }
}

Details::Details(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent), m_content(content)
{
    // The static initialiser runs once per process, with the first block built and before its
    // toggle exists, so that a toggle is not queried before the factory is known.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&detailsToggleFactory);
        return true;
    }();
    (void)factoryInstalled;

    auto* stack = stackOf(this, 0);
    auto* rule = new Hairline(PaletteMember::rule, this);
    rule->setObjectName(QStringLiteral("detailsRule"));
    stack->addWidget(rule);

    m_toggle = new DetailsToggle(this, [this] { toggle(); });
    m_toggle->setObjectName(QStringLiteral("detailsToggle"));
    m_toggle->setAccessibleName(title);
    auto* label = new QHBoxLayout(m_toggle);
    label->setContentsMargins(0, 12, 0, 12);
    auto* tag = passive(new Tag(title, true, std::nullopt, m_toggle));
    tag->setObjectName(QStringLiteral("detailsTitle"));
    label->addWidget(tag, 0, Qt::AlignVCenter);
    label->addStretch(1);
    // The text stays empty here because restyle() at the end of the constructor sets the sign.
    m_indicator = passive(new KitText(QString(), kIndicator, PaletteMember::inkQuiet, m_toggle));
    m_indicator->setObjectName(QStringLiteral("detailsIndicator"));
    m_indicator->setNoWrap(true);
    label->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_toggle->setMinimumHeight(44);
    m_toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    stack->addWidget(m_toggle);

    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("detailsBody"));
    auto* body = stackOf(m_body, 10);
    body->setContentsMargins(0, 0, 0, 14);
    // Content may be null, which leaves an empty body. Otherwise reparenting it to the body is
    // what takes ownership.
    if (m_content) {
        m_content->setParent(m_body);
        body->addWidget(m_content);
    }
    // Opacity 0 and hidden match the closed flag the block starts with, so the first opening fades
    // in from nothing. The body owns the effect, and toggle() fetches it from there.
    auto* fade = new QGraphicsOpacityEffect(m_body);
    fade->setOpacity(0);
    m_body->setGraphicsEffect(fade);
    m_body->hide();
    stack->addWidget(m_body);
    restyle();
}

QString Details::accessibleValue() const { return m_open ? QStringLiteral("Open") : QStringLiteral("Closed"); }

QString Details::accessibleHint() const
{
    return m_open ? QStringLiteral("Hides the details") : QStringLiteral("Shows the details");
}

// The flag, the sign and the accessible texts change at once, and only the body's opacity takes
// 200 ms to follow. openChanged is therefore emitted as the fade starts, not when it ends.
void Details::toggle()
{
    m_open = !m_open;
    restyle();
    auto* fade = static_cast<QGraphicsOpacityEffect*>(m_body->graphicsEffect());
    auto* animation = new QPropertyAnimation(fade, "opacity", this);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Starts from the opacity of the moment: a block closed again when it has reached 0.6 fades
    // from 0.6 to 0 instead of jumping to 1 first.
    animation->setStartValue(fade->opacity());
    animation->setEndValue(m_open ? 1.0 : 0.0);
    if (m_open) {
        // The body has to be visible before the fade, or nothing would be seen until later.
        m_body->show();
    } else {
        // Closed now for every reader; the content leaves once it has faded.
        QPointer<QWidget> body = m_body;
        // The flag is checked again when the fade ends, since the block may have been reopened
        // meanwhile and its body must then stay.
        connect(animation, &QPropertyAnimation::finished, this, [this, body] {
            if (body && !m_open) body->hide();
        });
    }
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    emit openChanged(m_open);
}

// Brings the sign, the hint and the announced value in line with m_open. It needs the indicator
// and the toggle to exist, so the constructor calls it last.
void Details::restyle()
{
    m_indicator->setText(m_open ? QStringLiteral("\u2212") : QStringLiteral("+"));
    m_toggle->setAccessibleDescription(accessibleHint());
    // The value is computed on demand, so assistive technology learns of a change only through
    // this event.
    QAccessibleValueChangeEvent event(m_toggle, accessibleValue());
    QAccessible::updateAccessibility(&event);
}

ToneLines::ToneLines(const std::vector<DevicesWords::Line>& lines, QWidget* parent) : QWidget(parent)
{
    auto* stack = stackOf(this, 10);
    for (const DevicesWords::Line& line : lines) {
        auto* why = new Why(QString::fromStdString(line.text), lineColour(line.tone), this);
        why->setObjectName(QStringLiteral("toneLine"));
        stack->addWidget(why);
    }
}

QList<KitText*> ToneLines::lineTexts() const
{
    // Finds the lines by the object name the constructor gave them; changing it in one place only
    // would make this list empty.
    return findChildren<KitText*>(QStringLiteral("toneLine"), Qt::FindDirectChildrenOnly);
}

Choice::Choice(const QString& title, const QString& why, const QString& state, StateChip::Tone tone,
               std::function<void()> action, QWidget* parent)
    : KitButton(std::move(action), parent)
{
    setAccessibleName(title);
    auto* trailing = new QWidget();
    auto* line = new QHBoxLayout(trailing);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // An empty state creates no chip, so chip() stays null and the arrow stands alone.
    if (!state.isEmpty()) {
        m_chip = new StateChip(state, tone, trailing);
        m_chip->setObjectName(QStringLiteral("choiceState"));
        m_chip->setNoWrap(true);
        line->addWidget(m_chip, 0, Qt::AlignBaseline);
    }
    m_arrow = new KitText(QStringLiteral("\u2192"), kIndicator, PaletteMember::ruleStrong, trailing);
    m_arrow->setObjectName(QStringLiteral("choiceArrow"));
    m_arrow->setNoWrap(true);
    m_arrow->setAccessibleName(QString());
    line->addWidget(m_arrow, 0, Qt::AlignBaseline);
    trailing->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_row = passive(new Row(title, why, kChoiceTitle, trailing, nullptr, this));
    m_row->setObjectName(QStringLiteral("choiceRow"));
    // Marks every widget inside the row as well, so that no title, explanation or chip keeps a
    // press from the choice.
    for (QWidget* child : m_row->findChildren<QWidget*>()) passive(child);
    auto* stack = stackOf(this, 0);
    stack->addWidget(m_row);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Wrapped text needs more height in a narrow column, so the layout must ask for the height
    // that fits the width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

Outcome::Outcome(const std::optional<QString>& said, const std::optional<QString>& problem, QWidget* parent)
    : QWidget(parent), m_stack(stackOf(this, 8))
{
    setTexts(said, problem);
}

void Outcome::setTexts(const std::optional<QString>& said, const std::optional<QString>& problem)
{
    // Both pointers are null on the call from the constructor, where delete does nothing. Later
    // the deleted widgets leave the layout by themselves, and nulling the pointers keeps
    // saidText() and problemText() from returning dead objects.
    delete m_said;
    delete m_problem;
    m_said = nullptr;
    m_problem = nullptr;
    if (said) {
        m_said = new Note(*said, PaletteMember::ink, this);
        m_said->setObjectName(QStringLiteral("outcomeSaid"));
        m_stack->addWidget(m_said);
    }
    if (problem) {
        m_problem = new Said(*problem, this);
        m_problem->setObjectName(QStringLiteral("outcomeProblem"));
        m_stack->addWidget(m_problem);
    }
}

// The size is changed in a copy, so kWords stays as it is for other rows. The words "oak" and
// "elm" are shown as "oak  elm" and read as "oak, elm".
WordRow::WordRow(const QStringList& words, qreal size, QWidget* parent)
    : KitText(words.join(QStringLiteral("  ")), [size] {
          TypeSpec spec = kWords;
          spec.size = size;
          return spec;
      }(), PaletteMember::ink, parent)
{
    setAccessibleName(words.join(QStringLiteral(", ")));
}

// No reading, or a question already asked, gives no offer. Authorized with timeSensitive gives
// none either, but authorized without it falls through to "Off", whose press opens the settings.
// Only notDetermined gives an offer that asks.
std::optional<PermissionOffer> permissionOffer(const std::optional<NotificationsHealth::Snapshot>& health, bool asked)
{
    using NotificationsHealth::Authorization;
    if (!health || asked) return std::nullopt;
    if (health->authorization == Authorization::authorized && health->timeSensitive) return std::nullopt;
    if (health->authorization == Authorization::notDetermined) return PermissionOffer{QString(), StateChip::Tone::quiet, true};
    return PermissionOffer{QStringLiteral("Off"), StateChip::Tone::warn, false};
}

PermissionRow::PermissionRow(const std::optional<NotificationsHealth::Snapshot>& health, Opener opener, QWidget* parent)
    : QWidget(parent), m_health(health), m_opener(std::move(opener))
{
    auto* stack = stackOf(this, 0);
    const std::optional<PermissionOffer> offer = permissionOffer(m_health, m_asked);
    // A row that would open settings nobody can open would do nothing.
    if (!offer || (!offer->asks && !m_opener)) return;
    m_choice = new Choice(QStringLiteral("Tell me when my devices change"),
                          QStringLiteral("So your devices can tell you when your list changes."), offer->state,
                          offer->tone, [this] { use(); }, this);
    m_choice->setObjectName(QStringLiteral("permissionChoice"));
    stack->addWidget(m_choice);
}

// The offer is worked out again at the press. Once m_asked is set it is none, so a second call
// returns before it reaches the null m_choice.
void PermissionRow::use()
{
    const std::optional<PermissionOffer> offer = permissionOffer(m_health, m_asked);
    if (!offer) return;
    // Whatever the person decides, the row has done its one job.
    if (!offer->asks && m_opener) m_opener();
    m_asked = true;
    // Removed after the click has been delivered, not inside it.
    Choice* choice = m_choice;
    // Cleared before the deletion is scheduled, so choice() returns none at once. Hiding takes the
    // row off the screen without waiting for the event loop.
    m_choice = nullptr;
    choice->hide();
    choice->deleteLater();
}

} // namespace velmora::app

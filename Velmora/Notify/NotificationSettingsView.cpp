/*
 * Draws the notification sheet from the push service's standing, the sheet's own busy flag and
 * whether a way to open the desktop's settings exists. The constructor lays out the fixed parts
 * once, the toggles and notes among them; rebuild() then replaces the status control and the
 * turn-off button whenever the standing or the busy flag changes. A press or a toggle that needs
 * the push service sets the busy flag, starts the work and clears the flag when the returned
 * future ends. That work can outlast the sheet, so its continuations hold a QPointer and do
 * nothing once the sheet is gone.
 */
#include "Velmora/Notify/NotificationSettingsView.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/KitCheckBox.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Notices/NoticeStores.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using Status = NotificationSettingsState::Status;

const TypeSpec kToggleLabel{Family::serif, 20, TextStyle::body, Weight::light};

} // namespace

// Works from its arguments alone, so the same standing, busy flag and settings flag give an equal
// state. For example, offInSettings with settingsFound true gives openSettings; with it false
// there is no control at all, only the sentence.
NotificationSettingsState notificationSettingsState(const PushService::Standing& standing, bool busy,
                                                    bool settingsFound)
{
    NotificationSettingsState state;
    state.what = PushService::sentence(standing);
    switch (standing.kind) {
    // The one standing that offers turning off; for the others offersTurnOff keeps its initial
    // false.
    case PushService::Standing::Kind::setUp:
        state.status = Status::on;
        state.offersTurnOff = true;
        break;
    case PushService::Standing::Kind::offInSettings:
        state.status = settingsFound ? Status::openSettings : Status::none;
        break;
    // No setting and no turning on can make something show notifications,
    // nor make a push service reach this computer.
    case PushService::Standing::Kind::noServer:
    case PushService::Standing::Kind::localOnly: state.status = Status::none; break;
    // Takes in unknown, notSetUp and failed. After a failure the sheet therefore shows the
    // failure's own sentence with the turn-on button below it, and the person can try again.
    default: state.status = Status::turnOn; break;
    }
    // Filled in for every status, though rebuild() reads it only for the turn-on button.
    state.turnOnEnabled = !busy;
    return state;
}

// Null stores are replaced by default ones in the initialisers, so the toggles below use m_prefs
// and m_titles without checking them.
NotificationSettingsView::NotificationSettingsView(PushService& push, std::function<void()> done, QWidget* parent,
                                                   std::function<void()> openSettings,
                                                   std::shared_ptr<NotifyPrefs> prefs,
                                                   std::shared_ptr<DocumentTitles> titles)
    : QWidget(parent), m_push(&push), m_done(std::move(done)), m_openSettings(std::move(openSettings)),
      m_prefs(prefs ? std::move(prefs) : std::make_shared<NotifyPrefs>()),
      m_titles(titles ? std::move(titles) : std::make_shared<DocumentTitles>())
{
    setObjectName(QStringLiteral("notificationSettingsView"));

    auto* doneButton = new TinyButton(QStringLiteral("Done"), PaletteMember::inkQuiet, std::nullopt,
                                      [this] { if (m_done) m_done(); });
    doneButton->setObjectName(QStringLiteral("doneButton"));
    // Computed here because the screen takes its sentence when it is made; rebuild() later changes
    // the text in place.
    const NotificationSettingsState state = notificationSettingsState(m_push->standing(), m_busy, bool(m_openSettings));
    m_screen = new Screen(QStringLiteral("Notifications"), SpineKind::mark, m_busy, state.what, std::nullopt,
                          doneButton, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_screen);

    // Left empty here. rebuild() fills the layout and hides the whole widget when there is no
    // control.
    m_status = new QWidget;
    m_statusLayout = new QVBoxLayout(m_status);
    // The toggles' distance below the status control goes with the control:
    // without one, they follow the sentence as the control would.
    m_statusLayout->setContentsMargins(0, 0, 0, 24);
    m_screen->addContent(m_status);

    // The preferences are read once; afterwards the sheet only writes them.
    auto* toggles = new QWidget;
    toggles->setObjectName(QStringLiteral("toggles"));
    m_toggles = toggles;
    auto* toggleStack = new QVBoxLayout(toggles);
    toggleStack->setContentsMargins(0, 0, 0, 0);
    toggleStack->setSpacing(0);
    // One box stands for two preferences: it starts from the sound setting alone, and a change
    // writes the same value to both. No registration follows.
    toggleStack->addWidget(toggleRow(QStringLiteral("soundToggle"), QStringLiteral("Sound and haptic"), m_prefs->sound(),
                                     [this](bool on) {
                                         m_prefs->setSound(on);
                                         m_prefs->setHaptic(on);
                                     }));
    // The detail is stored as a word, not a flag. The box is ticked for "trace" alone, so another
    // stored value shows as off.
    toggleStack->addWidget(toggleRow(QStringLiteral("traceToggle"),
                                     QStringLiteral("Show who is asking in notifications"),
                                     m_prefs->detail() == "trace", [this](bool on) {
                                         m_prefs->setDetail(on ? "trace" : "none");
                                         reRegister();
                                     }));
    // Turning this off also drops the titles kept so far. Turning it on again only writes the
    // preference and brings none of them back.
    toggleStack->addWidget(toggleRow(QStringLiteral("titlesToggle"),
                                     QStringLiteral("Show document titles in notifications"), m_prefs->titles(),
                                     [this](bool on) {
                                         m_prefs->setTitles(on);
                                         if (!on) m_titles->forgetAll();
                                     }));
    toggleStack->addWidget(toggleRow(QStringLiteral("liveToggle"),
                                     QStringLiteral("Keep waiting requests in the notification list"), m_prefs->live(),
                                     [this](bool on) {
                                         m_prefs->setLive(on);
                                         reRegister();
                                     }));
    toggleStack->addWidget(new Hairline(PaletteMember::rule));
    m_screen->addContent(toggles);

    auto* notes = new QWidget;
    m_notes = notes;
    auto* noteStack = new QVBoxLayout(notes);
    noteStack->setContentsMargins(0, 20, 0, 0);
    noteStack->setSpacing(12);
    for (const QString& text :
         {QStringLiteral("The name someone gives, their questions and your answers never appear in a notification. "
                         "Anyone who already knows a mark can tell who is asking from it, and anyone near your "
                         "screen can read your own name for them."),
          QStringLiteral("The same notification shows on every Mac where you use Velmora, including on a shared "
                         "screen."),
          QStringLiteral("A waiting change to your devices is always sent.")})
        noteStack->addWidget(new Why(text, PaletteMember::inkSoft));
    m_turnOff = new QWidget;
    m_turnOffLayout = new QVBoxLayout(m_turnOff);
    m_turnOffLayout->setContentsMargins(0, 0, 0, 0);
    noteStack->addWidget(m_turnOff);
    m_screen->addContent(notes);

    // From here on a change of standing redraws the sheet. The direct call that follows makes the
    // first status control and turn-off button, which the constructor has not built.
    connect(m_push, &PushService::standingChanged, this, &NotificationSettingsView::rebuild);
    rebuild();
    // Each opening reads the standing afresh.
    QPointer<NotificationSettingsView> self(this);
    // Put off to the event loop, so the sheet is complete and its maker has it back before a new
    // standing can redraw it.
    QTimer::singleShot(0, this, [self] {
        if (self) self->m_push->refresh();
    });
}

NotificationSettingsView::~NotificationSettingsView() = default;

// Wraps the opener to drop its bool result. The empty function returned when there is no opener
// matters: it makes bool(m_openSettings) false, and the sheet then leaves out the "Open Settings"
// button.
std::function<void()> NotificationSettingsView::desktopSettings()
{
    std::function<bool()> open = NotificationsHealth::settingsOpener();
    if (!open) return {};
    return [open = std::move(open)] { open(); };
}

// Builds one line of the toggle list: a rule, then the label and its box. The name becomes the
// box's object name, which is what toggle() searches for, so the two must stay in step.
QWidget* NotificationSettingsView::toggleRow(const QString& name, const QString& label, bool on,
                                             std::function<void(bool)> changed)
{
    auto* row = new QWidget;
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new Hairline(PaletteMember::rule));
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 12);
    auto* text = new KitText(label, kToggleLabel, PaletteMember::ink);
    auto* box = new KitCheckBox(PaletteMember::positive);
    box->setObjectName(name);
    box->setAccessibleName(label);
    // Set before the signal is connected. The other way round, showing a stored "on" would count
    // as a change, write the preference back and, for some rows, register again.
    box->setChecked(on);
    connect(box, &QCheckBox::toggled, this, [changed = std::move(changed)](bool value) { changed(value); });
    line->addWidget(text, 1);
    line->addWidget(box, 0, Qt::AlignVCenter);
    stack->addLayout(line);
    return row;
}

// Searches all descendants by object name and gives null when no box has that name.
QCheckBox* NotificationSettingsView::toggle(const QString& name) const { return findChild<QCheckBox*>(name); }

// Brings the changeable parts in line with the current standing and busy flag. It starts from
// emptied layouts each time, so it can be called as often as needed without controls piling up.
void NotificationSettingsView::rebuild()
{
    const NotificationSettingsState state = notificationSettingsState(m_push->standing(), m_busy, bool(m_openSettings));
    m_screen->setWorking(m_busy);
    // The toggles and notes are about what pushed notifications show; none
    // comes where no push service reaches, so none would change anything.
    m_toggles->setVisible(m_push->pushServiceReachable());
    m_notes->setVisible(m_push->pushServiceReachable());
    if (auto* what = m_screen->findChild<KitText*>(QStringLiteral("screenWhat"))) what->setText(state.what);
    // The control removed here may be the very button whose click is being handled, since its
    // handler calls setBusy(), which comes back to this method.
    clearLayout(m_statusLayout);
    QWidget* control = nullptr;
    switch (state.status) {
    case Status::on: control = new StateChip(QStringLiteral("On"), StateChip::Tone::yes); break;
    case Status::openSettings:
        // Called without a check because this status arises only when m_openSettings is not empty.
        control = new GoButton(QStringLiteral("Open Settings"), PaletteMember::positive, true,
                               [this] { m_openSettings(); });
        break;
    case Status::turnOn:
        // Drawn disabled while work runs; the busy check in its handler also stops a second start.
        control = new GoButton(QStringLiteral("Turn on notifications"), PaletteMember::positive, state.turnOnEnabled,
                               [this] {
                                   if (m_busy) return;
                                   setBusy(true);
                                   QPointer<NotificationSettingsView> self(this);
                                   afterWork(m_push, m_push->turnOn(), [self] {
                                       if (self) self->setBusy(false);
                                   });
                               });
        break;
    case Status::none: break;
    }
    m_status->setVisible(control != nullptr);
    if (control) {
        control->setObjectName(QStringLiteral("statusControl"));
        m_statusLayout->addWidget(control, 0, Qt::AlignLeft);
    }
    clearLayout(m_turnOffLayout);
    if (state.offersTurnOff) {
        // This button is not drawn disabled while work runs. The busy check in its handler is what
        // makes a press do nothing then.
        auto* off = new TinyButton(QStringLiteral("Turn off notifications on this Mac"), PaletteMember::inkQuiet,
                                   std::nullopt, [this] {
                                       if (m_busy) return;
                                       setBusy(true);
                                       QPointer<NotificationSettingsView> self(this);
                                       afterWork(m_push, m_push->turnOff(), [self] {
                                           if (self) self->setBusy(false);
                                       });
                                   });
        off->setObjectName(QStringLiteral("turnOffButton"));
        m_turnOffLayout->addWidget(off, 0, Qt::AlignLeft);
    }
}

// Sends the registration again after a toggle that affects it. The toggle writes its preference
// first, so the new registration is made after the change is stored.
void NotificationSettingsView::reRegister()
{
    // Only a Mac that is set up tells the directory; otherwise the new
    // settings go with the next registration.
    if (m_push->standing().kind != PushService::Standing::Kind::setUp) return;
    setBusy(true);
    QPointer<NotificationSettingsView> self(this);
    // The result is not looked at: busy ends whether or not the registration went through.
    afterWork(m_push, m_push->registerAgain(), [self](bool) {
        if (self) self->setBusy(false);
    });
}

// Redraws and signals only on a real change, so setting the same value twice has no effect.
void NotificationSettingsView::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    // The screen shows the new state before anyone is told of it.
    rebuild();
    emit busyChanged();
}

} // namespace velmora::app

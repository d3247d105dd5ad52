/*
 * Shows the sheet for adding a device, one step at a time: the choice, a warning about calls,
 * typing a code, the watch, the review and the words. The current step is held in m_steps; a
 * button or a finished lookup changes it there, and redraw() then builds the widgets for whatever
 * step it reports. A scanned and a typed code meet in lookUp(), which reviews the code through the
 * model and moves on only if a review came back. The outcome line stays outside the step, so a
 * problem the model reports remains visible while steps change.
 */
#include "Velmora/Devices/AddDeviceView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/PairingChrome.h"
#include "Velmora/Devices/ReviewDeviceView.h"
#include "Velmora/Devices/ShowWordsView.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Scanner/ScanView.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

const TypeSpec kCodeField{Family::mono, 22, TextStyle::title2, Weight::regular};

} // namespace

// Without a watch of its own the view uses the shared one, so m_watch is never null. The model is
// held by address and has to outlive the view.
AddDeviceView::AddDeviceView(DevicesModel& model, CallWatch* watch, NotificationsHealth::Source* health,
                             std::shared_ptr<Sleeper> sleeper, QWidget* parent)
    : QWidget(parent), m_model(&model), m_watch(watch ? watch : &CallWatch::shared()), m_health(health),
      m_sleeper(std::move(sleeper))
{
    setObjectName(QStringLiteral("addDeviceView"));
    m_screen = deviceScreen(this, QStringLiteral("Add a device"), SpineKind::mark, HowSection::devices, *m_model,
                            [this] { emit closeRequested(); });
    // Found by its object name, and redraw() uses it without a check, so the name has to match the
    // one deviceScreen() gives the button.
    m_close = m_screen->findChild<TinyButton*>(QStringLiteral("closeButton"));

    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("addDeviceBody"));
    auto* stack = plainStack(body, 0);
    // An empty placeholder that holds the position above the outcome line until the first redraw()
    // swaps in a real step.
    m_stepContent = new QWidget();
    stack->addWidget(m_stepContent);
    stack->addSpacing(18);
    m_outcome = new Outcome(std::nullopt, m_model->problem());
    m_outcome->setObjectName(QStringLiteral("outcome"));
    stack->addWidget(m_outcome);
    m_screen->addContent(body);

    connect(m_model, &DevicesModel::busyChanged, this, &AddDeviceView::refreshControls);
    connect(m_model, &DevicesModel::problemChanged, this, &AddDeviceView::refreshControls);
    // Comes last because it uses the close button, the placeholder and the outcome line made
    // above.
    redraw();
}

void AddDeviceView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The call is looked at once, when the sheet comes on screen.
    if (m_appeared) return;
    m_appeared = true;
    // The step is compared so that the widgets are built again only if the call or the screen
    // sharing really moved it.
    const Step before = m_steps.step();
    m_steps.appeared(m_watch->onCall(), m_watch->capturing());
    if (m_steps.step() != before) redraw();
}

// Updates the controls in place and rebuilds nothing. It runs on every keystroke in the code
// field, where a redraw would replace the field being typed in.
void AddDeviceView::refreshControls()
{
    m_outcome->setTexts(std::nullopt, m_model->problem());
    if (m_lookFor) m_lookFor->setGoEnabled(canLookUp(m_code, m_model->busy()));
}

// Takes the step change as a member function, so a button only has to name it. The call usually
// comes from a widget inside the step that redraw() replaces, so nothing after it should touch the
// old step's widgets.
void AddDeviceView::go(void (AddDeviceSteps::*change)())
{
    (m_steps.*change)();
    redraw();
}

void AddDeviceView::redraw()
{
    m_close->titleText()->setText(m_steps.trailingTitle());
    m_close->setAccessibleName(m_steps.trailingTitle());
    // Cleared before the old step goes, so refreshControls() cannot reach its button. Only
    // addTyping() sets it again; in the other steps it stays null.
    m_lookFor = nullptr;
    auto* fresh = new QWidget();
    fresh->setObjectName(QStringLiteral("addDeviceStep"));
    auto* stack = plainStack(fresh, 0);
    const auto dismiss = [this] { emit closeRequested(); };
    switch (m_steps.step()) {
    case Step::choose: addChoose(stack); break;
    case Step::callWarning: addCallWarning(stack); break;
    case Step::typing: addTyping(stack); break;
    case Step::watch: addWatch(stack); break;
    case Step::review:
        // The review is dereferenced without a check: this step must not be entered before m_steps
        // has been given one, as lookUp() does ahead of its redraw.
        stack->addWidget(new ReviewDeviceView(
            *m_model, *m_steps.review(), [this] { go(&AddDeviceSteps::added); }, dismiss));
        break;
    case Step::words:
        stack->addWidget(new ShowWordsView(*m_model, m_steps.joining(), dismiss, m_watch, m_health, m_sleeper));
        break;
    }
    swapIn(this, m_stepContent, fresh);
    // Brings the outcome line and the new step's button in line with the model, whose state may
    // have changed since they were last set.
    refreshControls();
}

void AddDeviceView::addChoose(QVBoxLayout* stack)
{
    stack->addWidget(namedLede(QStringLiteral("Add a device."),
                               QStringLiteral("Only your own, and only in front of you."), Tone::ink));
    stack->addSpacing(24);
    // Builds one row of the list. The texts are read as Latin-1, so a character outside it would
    // come out wrong.
    const auto choice = [stack](const char* title, const char* why, StateChip::Tone tone, std::function<void()> action,
                                const char* name) {
        auto* row
            = new Choice(QString::fromLatin1(title), QString::fromLatin1(why), QString(), tone, std::move(action));
        row->setObjectName(QString::fromLatin1(name));
        stack->addWidget(row);
    };
    choice(
        "My own device, next to me", "Point this camera at its screen.", StateChip::Tone::quiet,
        [this] { startScan(); }, "scanChoice");
    choice(
        "Apple Watch", "Add it from the iPhone it is paired with.", StateChip::Tone::quiet,
        [this] { go(&AddDeviceSteps::chooseWatch); }, "watchChoice");
    choice(
        "Type the code instead", "It can only answer, and not until tomorrow.", StateChip::Tone::warn,
        [this] { go(&AddDeviceSteps::chooseTyping); }, "typeChoice");
    stack->addWidget(new Hairline(PaletteMember::rule));
}

// The prominent button closes the sheet, and going on is the small one beneath it. Going on leads
// to a device that can only answer, even if its code is scanned.
void AddDeviceView::addCallWarning(QVBoxLayout* stack)
{
    stack->setSpacing(18);
    stack->addWidget(namedLede(QStringLiteral("You are on a call or sharing your screen."),
                               QStringLiteral("If anyone asked you to do this, stop."), Tone::amber, "callWarning"));
    stack->addWidget(namedDetails(
        QStringLiteral("Details"),
        {{"You are on a call or sharing your screen. Scammers ask people to add a device while on a call. If anyone "
          "asked you to do this, stop.",
          Tone::amber},
         {"Going on adds it as a typed one, which can only answer, and not until tomorrow. To add it as a full device, "
          "end the call or the sharing and scan again.",
          Tone::quiet},
         {"Nothing here proves you are not on a call: a second phone, or a camera pointed at the screen, does not "
          "show.",
          Tone::quiet}},
        "details"));
    stack->addWidget(namedGo(
        QStringLiteral("Stop"), PaletteMember::ink, true, [this] { emit closeRequested(); }, "stopButton"));
    // Aligned left so that it keeps its own width instead of stretching across the column.
    stack->addWidget(namedTiny(
                         QStringLiteral("Go on, as a device that can only answer"), PaletteMember::inkSoft,
                         [this] { go(&AddDeviceSteps::goOn); }, "goOnButton"),
                     0, Qt::AlignLeft);
}

void AddDeviceView::addTyping(QVBoxLayout* stack)
{
    stack->setSpacing(20);
    stack->addWidget(namedLede(QStringLiteral("Type the code."),
                               QStringLiteral("Typing a code is how scams work. If anyone asked you to type it, stop "
                                              "here."),
                               Tone::amber));
    auto* field = new InkField();
    field->setObjectName(QStringLiteral("codeField"));
    field->setPlaceholderText(QStringLiteral("16 characters"));
    field->setAccessibleName(QStringLiteral("Pairing code, 16 characters"));
    field->setFont(Typeface::font(kCodeField));
    field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    // Set before textChanged is connected, so filling the field does not run the handler. Since
    // the text is kept in m_code, it is still there when the step is built again.
    field->setText(m_code);
    stack->addWidget(new Underline(true, field));
    // The person came here to type.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    // No submit: Return in the field does nothing.
    m_lookFor = namedGo(
        QStringLiteral("Look for it"), PaletteMember::positive, canLookUp(m_code, m_model->busy()),
        [this] { lookUp(cleanPairingCode(m_code), true); }, "lookForItButton");
    stack->addWidget(m_lookFor);
    // Stores the text as typed. It is cleaned only when the button is pressed, and the button
    // reads m_code at that moment, so it looks up the latest text.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_code = text;
        refreshControls();
    });
}

// No pairing starts from here; the step only points to the iPhone and offers the way back.
void AddDeviceView::addWatch(QVBoxLayout* stack)
{
    stack->addWidget(namedLede(QStringLiteral("Add your Apple Watch from your iPhone."),
                               QStringLiteral("The watch is paired with it, not with this Mac."), Tone::ink));
    stack->addSpacing(20);
    stack->addWidget(
        namedTiny(
            QStringLiteral("Back"), PaletteMember::inkSoft, [this] { go(&AddDeviceSteps::back); }, "backButton"),
        0, Qt::AlignLeft);
}

void AddDeviceView::startScan()
{
    // One camera sheet at a time: a second press while it is open does nothing.
    if (m_camera) return;
    auto* camera = new ScanView(DirectoryBase::compiled(), nullptr, [this](const std::string& read) { scanned(read); });
    // Closed without a read, the sheet is back at the choice.
    m_camera = presentSheet(this, camera, [] {});
    m_camera->setObjectName(QStringLiteral("cameraSheet"));
}

void AddDeviceView::scanned(const std::string& text)
{
    // The camera sheet is closed first, so that the review appears on this sheet with nothing over
    // it. The code then takes the same path as a typed one, marked as not typed by hand.
    if (m_camera) m_camera->reject();
    lookUp(QString::fromStdString(text), false);
}

void AddDeviceView::lookUp(const QString& code, bool typedByHand)
{
    // The call is read as the review starts: one that starts later does not
    // change a review already under way.
    const bool typed = m_steps.typed(typedByHand, m_watch->onCall(), m_watch->capturing());
    // The work gets its own share of the identity and copies of the text and flag. It does not
    // capture the view, so it touches no widget while it runs.
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    const std::string text = code.toStdString();
    // Shared by the work, which fills it, and the follow-up, which reads it, because the result of
    // the run itself says only whether it succeeded.
    auto found = std::make_shared<std::optional<JoinReview>>();
    afterWork(this, m_model
        ->run([identity, text, typed, found]() -> std::optional<std::string> {
            *found = identity->review(text, typed);
            return std::nullopt;
        }),
            [this, found](bool reviewed) {
            // On a failure or an empty result the step stays as it is, with the typed code still
            // in m_code for another try.
            if (!reviewed || !*found) return;
            m_steps.reviewed(**found);
            redraw();
        });
}

} // namespace velmora::app

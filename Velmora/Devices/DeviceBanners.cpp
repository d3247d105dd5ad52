/*
 * Shows the two banners that ask the person about a change to their devices: one waiting to
 * happen, and one where a device's rotation needs a yes. Free functions compute what each banner
 * should say and offer from plain values, and the widgets copy that state onto controls built once
 * in the constructor. Signals from the model, and for the waiting change also from the call watch
 * and the typed phrase, lead to refresh, which computes the state again. Buttons either change the
 * banner's own flags or hand work to the model, which takes none from here while it is busy.
 */
#include "Velmora/Devices/DeviceBanners.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <QEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::app {

using DeviceWords::Tone;

namespace {

const TypeSpec kPhraseField{Family::mono, 14, TextStyle::body, Weight::regular};

QVBoxLayout* stackOf(QWidget* widget, int spacing)
{
    auto* stack = new QVBoxLayout(widget);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

QString q(const std::string& text) { return QString::fromStdString(text); }

bool removesThisDevice(const WaitingChange& change)
{
    return std::any_of(change.removes.begin(), change.removes.end(),
                       [](const DeviceSummary& d) { return d.isThisDevice; });
}

// Puts fresh lines into a details block's holder, keeping the block (and
// whether the person opened it) in place.
void showLines(QWidget* holder, const std::vector<DevicesWords::Line>& lines)
{
    // Direct children only: a recursive search would also list grandchildren, which die with their
    // parent and would then be deleted a second time. Deleting a widget also takes it out of the
    // holder's layout, so the new lines stand alone.
    for (QWidget* old : holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete old;
    auto* tones = new ToneLines(lines, holder);
    tones->setObjectName(QStringLiteral("detailLines"));
    holder->layout()->addWidget(tones);
}

QWidget* linesHolder()
{
    auto* holder = new QWidget();
    stackOf(holder, 0);
    return holder;
}

} // namespace

// Letter case and outer blanks do not matter, so "  Let It Happen " confirms, while "let it" does
// not.
bool confirmsLetItHappen(const QString& typed)
{
    const std::string text = typed.toStdString();
    // Blanks and tabs only: a line break is not part of what is trimmed.
    return lowercased(trimmedWhiteSpace(text, false)) == "let it happen";
}

// A change is risky when the recovery kit asked for it or when it would remove this very device.
// One asked by another device that removes some third device is not.
bool isRisky(const WaitingChange& change) { return change.askedByKit() || removesThisDevice(change); }

// Works only from its arguments, in a fixed order: an unproven change first, then one closed here,
// then the open banner. The first two return early with a single line and leave the headline,
// details and answers at their defaults.
HoldBannerState holdBannerState(const WaitingChange& change, const std::optional<DeviceListing>& listing,
                                const HoldBannerInput& input)
{
    using Shows = HoldBannerState::Shows;
    using Answer = HoldBannerState::Answer;
    HoldBannerState s;
    // This test precedes closedHere, so a change not verified here keeps saying so whatever was
    // pressed. Nothing of its content, such as who asked, is repeated to the person.
    if (!change.verifiedHere) {
        s.shows = Shows::unproven;
        // Appended in place: GCC 12 misreads the temporary of `string + literal` here
        // as an out-of-bounds copy (-Warray-bounds).
        s.line = DirectoryAddress::serviceName;
        s.line += " reports a change it cannot prove.";
        return s;
    }
    if (input.closedHere) {
        s.shows = Shows::closed;
        s.line = "Closed on this device only. Your other devices will still be told, every 12 hours, until it "
                 "happens.";
        return s;
    }
    s.shows = Shows::open;
    // The asker is read as a device only when the kit did not ask, since std::get throws on the
    // wrong alternative. A spoken name "the laptop" and a summary "add a phone" would give "The
    // laptop asked to add a phone."
    s.headline = change.askedByKit() ? "Your recovery kit asked to change your devices."
                                     : upperCasedFirst(std::get<DeviceSummary>(change.asker).spokenName()) +
                                           " asked to " + DevicesWords::changeSummary(change) + ".";
    s.sentence = "It happens " + dayAndTimeText(change.happensAt, input.now, input.zone) + " unless you cancel.";
    s.details.push_back({DevicesWords::waitingSentence(change, input.now, input.zone), Tone::amber});
    const bool risky = isRisky(change);
    const std::optional<DeviceSummary> self = listing ? listing->thisDevice() : std::nullopt;
    // The reassurance names this device, so it is left out when there is no listing or the listing
    // has no entry for this device. The change still counts as risky for the answers below.
    if (risky && self)
        s.details.push_back({"You still have " + DeviceWords::thisName(self->platform) +
                                 ", so you do not need your recovery kit. Velmora, banks and support never ask you to "
                                 "use it. If anyone asked you to let this happen, cancel it.",
                             Tone::ink});
    s.offersCancel = change.cancelHere;
    s.cancelEnabled = change.cancelHere && !input.busy;
    // The first test amounts to "not on a call and not risky". An ordinary change during a call
    // matches neither branch and gets no answer button until the call ends; a risky one can be
    // answered during a call, but only through the typed phrase.
    if (!input.onCall && !change.askedByKit() && !removesThisDevice(change)) {
        s.answer = Answer::itWasMe;
    } else if (risky) {
        s.answer = input.lettingHappen ? Answer::typeToConfirm : Answer::letItHappen;
        s.confirmShown = input.lettingHappen && confirmsLetItHappen(input.typed);
    }
    return s;
}

RotationBannerState rotationBannerState(const RotationRequest& request, Date now, const std::string& zone, bool busy)
{
    return {DevicesWords::rotationTitle(request),
            "Say yes only if you asked for this yourself.",
            {{DevicesWords::rotationExplainer(request, now, zone), Tone::quiet}},
            !busy};
}

HoldBanner::HoldBanner(DevicesModel& model, WaitingChange change, CallWatch* watch, QWidget* parent)
    : QWidget(parent), m_model(&model), m_change(std::move(change)), m_watch(watch ? watch : &CallWatch::shared())
{
    m_stack = stackOf(this, 0);
    m_line = new Why(QString(), PaletteMember::inkQuiet, this);
    m_line->setObjectName(QStringLiteral("holdLine"));
    m_stack->addWidget(m_line);

    m_open = new QWidget(this);
    m_open->setObjectName(QStringLiteral("holdOpen"));
    m_openStack = stackOf(m_open, 16);
    m_detailsHolder = linesHolder();
    m_details = new Details(QStringLiteral("Details"), m_detailsHolder, m_open);
    m_details->setObjectName(QStringLiteral("holdDetails"));
    m_openStack->addWidget(m_details);
    m_cancel = new GoButton(QStringLiteral("Cancel it"), PaletteMember::caution, true, [this] { cancel(); }, m_open);
    m_cancel->setObjectName(QStringLiteral("cancelIt"));
    m_openStack->addWidget(m_cancel);

    m_itWasMe = new TinyButton(QStringLiteral("It was me"), PaletteMember::inkSoft, std::nullopt,
                               [this] {
                                   // Nothing is sent to the model: the change goes on waiting, and
                                   // the banner shrinks to its closed line.
                                   m_closedHere = true;
                                   refresh();
                               },
                               m_open);
    m_itWasMe->setObjectName(QStringLiteral("itWasMe"));
    m_openStack->addWidget(m_itWasMe);
    m_letItHappen = new TinyButton(QStringLiteral("Let it happen"), PaletteMember::inkSoft, std::nullopt,
                                   [this] {
                                       m_lettingHappen = true;
                                       // The refresh must come before setFocus, because it is what
                                       // makes the block holding the field visible, and a hidden
                                       // field cannot take the keyboard.
                                       refresh();
                                       m_field->setFocus();
                                   },
                                   m_open);
    m_letItHappen->setObjectName(QStringLiteral("letItHappen"));
    m_openStack->addWidget(m_letItHappen);

    m_confirmBlock = new QWidget(m_open);
    m_confirmBlock->setObjectName(QStringLiteral("letItHappenBlock"));
    auto* confirmStack = stackOf(m_confirmBlock, 8);
    m_field = new InkField();
    m_field->setObjectName(QStringLiteral("letItHappenField"));
    m_field->setPlaceholderText(QStringLiteral("type: let it happen"));
    m_field->setAccessibleName(QStringLiteral("Type let it happen"));
    m_field->setFont(Typeface::font(kPhraseField));
    m_field->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    confirmStack->addWidget(new Underline(true, m_field, m_confirmBlock));
    m_confirm = new TinyButton(QStringLiteral("Let it happen"), PaletteMember::negative, std::nullopt,
                               [this] {
                                   // Letting it happen means leaving the wait to run out, so this
                                   // too only closes the banner here and asks nothing of the
                                   // model.
                                   m_closedHere = true;
                                   refresh();
                               },
                               m_confirmBlock);
    m_confirm->setObjectName(QStringLiteral("letItHappenConfirm"));
    confirmStack->addWidget(m_confirm);
    m_openStack->addWidget(m_confirmBlock);
    m_stack->addWidget(m_open);
    // Connected once all the controls exist, because refresh touches every one of them. The call
    // to refresh at the end gives the banner its first content.
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });

    connect(m_model, &DevicesModel::busyChanged, this, [this] { refresh(); });
    connect(m_model, &DevicesModel::listingChanged, this, [this] { refresh(); });
    connect(m_model, &DevicesModel::nowChanged, this, [this] { refresh(); });
    connect(m_model, &DevicesModel::zoneChanged, this, [this] { refresh(); });
    connect(m_watch, &CallWatch::onCallChanged, this, [this] { refresh(); });
    refresh();
}

void HoldBanner::refresh()
{
    using Shows = HoldBannerState::Shows;
    using Answer = HoldBannerState::Answer;
    const HoldBannerInput input{m_model->now(), m_model->zoneID(), m_model->busy(), m_watch->onCall(),
                                m_closedHere,   m_lettingHappen,   m_field->text()};
    const HoldBannerState next = holdBannerState(m_change, m_model->listing(), input);
    // The lede is made by the first refresh that finds the banner open, so a missing lede means
    // the open part was never filled and must be drawn whatever the comparisons say.
    const bool first = m_lede == nullptr;
    const HoldBannerState previous = m_state;
    m_state = next;

    m_line->setText(q(next.line));
    m_line->setVisible(next.shows != Shows::open);
    m_open->setVisible(next.shows == Shows::open);
    if (next.shows != Shows::open) return;

    // Typing and clock changes also end up here, so the lede is rebuilt only when its words
    // differ. Deleting the null pointer of the first pass does nothing, and index 0 keeps the lede
    // above the details.
    if (first || next.headline != previous.headline || next.sentence != previous.sentence) {
        delete m_lede;
        m_lede = new Lede(q(next.headline), q(next.sentence), Tone::amber, 26, m_open);
        m_lede->setObjectName(QStringLiteral("holdLede"));
        m_openStack->insertWidget(0, m_lede);
    }
    if (first || next.details != previous.details) showLines(m_detailsHolder, next.details);
    m_cancel->setVisible(next.offersCancel);
    m_cancel->setGoEnabled(next.cancelEnabled);
    m_itWasMe->setVisible(next.answer == Answer::itWasMe);
    m_letItHappen->setVisible(next.answer == Answer::letItHappen);
    m_confirmBlock->setVisible(next.answer == Answer::typeToConfirm);
    m_confirm->setVisible(next.confirmShown);
}

void HoldBanner::cancel()
{
    if (m_model->busy()) return;
    m_model->run(m_model->cancelWaiting(m_change));
}

RotationBanner::RotationBanner(DevicesModel& model, RotationRequest request, QWidget* parent)
    : QWidget(parent), m_model(&model), m_request(std::move(request))
{
    auto* stack = stackOf(this, 16);
    m_state = rotationBannerState(m_request, m_model->now(), m_model->zoneID(), m_model->busy());
    auto* lede = new Lede(q(m_state.headline), q(m_state.sentence), Tone::amber, 26, this);
    lede->setObjectName(QStringLiteral("rotationLede"));
    stack->addWidget(lede);
    m_detailsHolder = linesHolder();
    m_details = new Details(QStringLiteral("Details"), m_detailsHolder, this);
    m_details->setObjectName(QStringLiteral("rotationDetails"));
    stack->addWidget(m_details);
    // The first lines are drawn here and not by refresh, which compares against m_state and would
    // find nothing new.
    showLines(m_detailsHolder, m_state.details);
    m_yes = new GoButton(QStringLiteral("Yes, I asked for this"), PaletteMember::caution, m_state.buttonsEnabled,
                         [this] { confirm(); }, this);
    m_yes->setObjectName(QStringLiteral("rotationYes"));
    stack->addWidget(m_yes);
    m_remove = new GoButton(QStringLiteral("I didn't ask for this: remove it"), PaletteMember::negative,
                            m_state.buttonsEnabled, [this] { removeDevice(); }, this);
    m_remove->setObjectName(QStringLiteral("rotationRemove"));
    stack->addWidget(m_remove);

    connect(m_model, &DevicesModel::busyChanged, this, [this] { refresh(); });
    connect(m_model, &DevicesModel::nowChanged, this, [this] { refresh(); });
    connect(m_model, &DevicesModel::zoneChanged, this, [this] { refresh(); });
}

// The lede is left alone: its title depends only on the stored request and its sentence is fixed.
// Only the explainer follows the time and zone, and the buttons follow busy.
void RotationBanner::refresh()
{
    const RotationBannerState next = rotationBannerState(m_request, m_model->now(), m_model->zoneID(), m_model->busy());
    if (next.details != m_state.details) showLines(m_detailsHolder, next.details);
    m_yes->setGoEnabled(next.buttonsEnabled);
    m_remove->setGoEnabled(next.buttonsEnabled);
    m_state = next;
}

std::string RotationBanner::confirmedSentence(const RotationRequest& request)
{
    return "Done. " + upperCasedFirst(request.device.spokenName()) + " keeps its place on your list.";
}

void RotationBanner::confirm()
{
    if (m_model->busy()) return;
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    // The work captures the shared identity and a copy of the request instead of the banner, so it
    // stays valid if the banner is destroyed before it runs. The sentence is returned only after
    // confirmRotation comes back without throwing.
    m_model->run([identity, request = m_request]() -> std::optional<std::string> {
        identity->confirmRotation(request);
        return confirmedSentence(request);
    });
}

void RotationBanner::removeDevice()
{
    // Refusing the request means removing the device that made it, through the model's ordinary
    // removal. The busy check repeats what the disabled button already enforces, for a call that
    // arrives another way.
    if (m_model->busy()) return;
    m_model->run(m_model->remove(m_request.device));
}

} // namespace velmora::app

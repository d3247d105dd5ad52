/*
 * Draws the joining sheet from m_stage and moves it from one stage to the next. setStage() is
 * where the stage changes: it stores the new one, redraw() builds its content afresh, and follow()
 * polls the identity while a code is on offer. New stages come from startCode(), from the follow
 * and from the view where the words are picked. Between stages, refreshControls() and
 * refreshCountdown() adjust the widgets on show, through pointers that redraw() clears before it
 * builds. The usual path is intro, offer, words and welcome; the stages that end without joining
 * offer a new code.
 */
#include "Velmora/Devices/JoinView.h"

#include "Velmora/Artefacts/PresentView.h"
#include "Velmora/Artefacts/ScanCard.h"
#include "Velmora/Artefacts/VelmoraMark.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/PairingSteps.h"
#include "Velmora/Devices/PickWordsView.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/MacSheet.h"
#include "Velmora/Style/Beam.h"
#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QTimer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Platform;
using DeviceWords::Tone;

// Every platform word on this sheet names this computer.
const Platform kHere = Platform::mac;

QWidget* spaced(int above, QWidget* widget)
{
    auto* box = new QWidget();
    auto* stack = plainStack(box, 0);
    stack->addSpacing(above);
    stack->addWidget(widget);
    return box;
}

// The pairing code's own trace, drawn quietly so that it is never taken for
// the person's mark; none when the key cannot be drawn.
QWidget* codeTrace(const std::optional<PairingCode>& pairing)
{
    // No trace is an ordinary result, so the caller must test for null before adding it.
    if (!pairing || !pairing->publicKey) return nullptr;
    try {
        const VelmoraMark::Mark mark = VelmoraMark::make(*pairing->publicKey);
        auto* trace = new StillTrace(NoticeTrace{mark.path, mark.width}, 1, PaletteMember::inkQuiet, 1.0);
        trace->setObjectName(QStringLiteral("codeTrace"));
        trace->setAccessibleName(QStringLiteral("A pairing code, not your mark"));
        // The mark's width counts in thousandths of its height: 1000 gives 40 by 40 pixels and
        // 3000 gives 120 by 40. From 5500 on the width stays at 220, and a width of zero or less
        // is drawn square.
        const double aspect = mark.width > 0 ? double(mark.width) / 1000.0 : 1.0;
        trace->setFixedSize(int(std::min(220.0, 40.0 * aspect)), 40);
        return trace;
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// A pairing passed in is only kept for later: the sheet still opens on the idle stage, and
// startCode() replaces the pairing with the one it makes.
JoinView::JoinView(DevicesModel& model, std::optional<PairingCode> pairing, NotificationsHealth::Source* health,
                   std::shared_ptr<Sleeper> sleeper, QWidget* parent)
    : QWidget(parent), m_model(&model), m_source(health ? health : &NotificationsHealth::Source::desktop()),
      m_sleeper(sleeper ? std::move(sleeper) : realSleeper()), m_pairing(std::move(pairing)), m_tick(new QTimer(this))
{
    setObjectName(QStringLiteral("joinView"));
    m_screen = deviceScreen(this, QStringLiteral("Use a mark I already have"), SpineKind::carrier, HowSection::devices,
                            *m_model, [this] { emit closeRequested(); });

    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("joinBody"));
    auto* stack = plainStack(body, 0);
    m_stageContent = new QWidget();
    stack->addWidget(m_stageContent);
    stack->addSpacing(18);
    m_outcome = new Outcome(m_model->said(), m_model->problem());
    m_outcome->setObjectName(QStringLiteral("outcome"));
    stack->addWidget(m_outcome);
    m_screen->addContent(body);

    // The timer is only set up here. addOffering() starts it and redraw() stops it, so it ticks
    // only while a countdown is on show.
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &JoinView::refreshCountdown);
    connect(m_model, &DevicesModel::busyChanged, this, &JoinView::refreshControls);
    connect(m_model, &DevicesModel::saidChanged, this, &JoinView::refreshControls);
    connect(m_model, &DevicesModel::problemChanged, this, &JoinView::refreshControls);
    // The stage is already idle and needs no follow, so this draws without setStage(). It must
    // come after the outcome is made, because redraw() ends in refreshControls(), which writes to
    // it.
    redraw();
}

void JoinView::setStage(const JoinStage& stage)
{
    m_stage = stage;
    redraw();
    // Called for every stage, not just an offer, because it is also what stops the follow of the
    // stage before.
    follow();
}

void JoinView::refreshControls()
{
    m_outcome->setTexts(m_model->said(), m_model->problem());
    // The button pointers are null in stages that do not have the button, so each is tested first.
    if (m_joinButton) m_joinButton->setGoEnabled(!m_model->busy());
    // m_bringFrom is set only when the welcome was drawn at or after the time the details may
    // come, so the end of other work cannot enable the button too early.
    if (m_bringButton) m_bringButton->setGoEnabled(m_bringFrom && !m_model->busy());
}

void JoinView::redraw()
{
    // The old widgets live on until the event loop deletes them, so these pointers would not empty
    // by themselves in time. Clearing them first keeps a refresh from writing to content that is
    // being replaced.
    m_joinButton = nullptr;
    m_bringButton = nullptr;
    m_bringFrom.reset();
    m_countdown = nullptr;
    m_countdownText = nullptr;
    // With no value here, the first refreshCountdown() of the next offer matches neither state and
    // builds its line from scratch.
    m_countdownRanOut.reset();
    m_tick->stop();
    auto* fresh = new QWidget();
    fresh->setObjectName(QStringLiteral("joinStage"));
    auto* stack = plainStack(fresh, 0);
    // A stage type without a branch here still compiles and shows an empty stage, so a new
    // alternative needs a branch of its own.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, JoinStage::Idle>) {
                addIntro(stack);
            } else if constexpr (std::is_same_v<T, JoinStage::Offering>) {
                addOffering(stack, value);
            } else if constexpr (std::is_same_v<T, JoinStage::Claimed>) {
                // The callback runs inside the view that setStage() is about to replace. That
                // works because swapIn() hides the old content and deletes it later, not during
                // the call.
                stack->addWidget(new PickWordsView(*m_model, value.locator, value.path, value.width, value.rows,
                                                   [this](const JoinStage& next) { setStage(next); }));
            } else if constexpr (std::is_same_v<T, JoinStage::Admitted>) {
                addWelcome(stack, value);
            } else if constexpr (std::is_same_v<T, JoinStage::Failed>) {
                auto* said = new Said(QString::fromStdString(value.sentence));
                said->setObjectName(QStringLiteral("failure"));
                stack->addWidget(said);
                stack->addWidget(spaced(20,
                                        namedGo(
                                            QStringLiteral("Try again"), PaletteMember::ink, true,
                                            [this] { startCode(); }, "tryAgainButton")));
            } else if constexpr (std::is_same_v<T, JoinStage::Declined>) {
                addNothingAdded(stack, QStringLiteral("Those words do not match."), DevicesWords::mismatch(kHere));
            } else if constexpr (std::is_same_v<T, JoinStage::SecondClaim>) {
                addNothingAdded(stack, QStringLiteral("Another device answered this code first."),
                                DevicesWords::taken(kHere));
            }
        },
        m_stage.value);
    // Takes m_stageContent by reference and leaves it pointing at the new content, ready for the
    // next swap.
    swapIn(this, m_stageContent, fresh);
    refreshControls();
}

void JoinView::addIntro(QVBoxLayout* stack)
{
    stack->setSpacing(20);
    const QString name = qText(std::string(DeviceWords::name(kHere)));
    stack->addWidget(namedLede(QStringLiteral("Add this ") + name + QStringLiteral(" to your mark."),
                               QStringLiteral("Your other device will scan a code on this screen."), Tone::ink));
    stack->addWidget(namedDetails(
        QStringLiteral("Details"),
        {{"Each device makes its own secret and keeps it. Nothing is copied from your other device.", Tone::quiet},
         {"You will tap a row of words on this " + std::string(DeviceWords::name(kHere))
              + ". They are checked here, because this is the device they protect.",
          Tone::quiet}},
        "details"));
    // The enabled state given here holds for the moment of drawing; refreshControls() keeps it in
    // step with the model through m_joinButton.
    m_joinButton = namedGo(
        QStringLiteral("Join your mark"), PaletteMember::positive, !m_model->busy(), [this] { startCode(); },
        "joinButton");
    stack->addWidget(m_joinButton);
}

void JoinView::addOffering(QVBoxLayout* stack, const JoinStage::Offering& offering)
{
    stack->setSpacing(16);
    if (QWidget* trace = codeTrace(m_pairing)) stack->addWidget(trace, 0, Qt::AlignLeft);
    auto* tag = new Tag(QStringLiteral("This is a pairing code for ")
                            + QString::fromStdString(DeviceWords::thisName(kHere)) + QStringLiteral(", not your mark"),
                        true);
    tag->setObjectName(QStringLiteral("pairingTag"));
    stack->addWidget(tag);
    auto* code = new LocatorText(QString::fromStdString(offering.code), 22, PaletteMember::ink,
                                 QStringLiteral("Copy pairing code"));
    code->setObjectName(QStringLiteral("pairingCode"));
    stack->addWidget(code, 0, Qt::AlignLeft);
    auto* where = new Note(QStringLiteral("On your iPhone: Your devices, then Add a device"), PaletteMember::inkSoft);
    where->setObjectName(QStringLiteral("whereToScan"));
    stack->addWidget(where);
    m_countdown = new QWidget();
    m_countdown->setObjectName(QStringLiteral("countdown"));
    // Gives the empty box the layout that refreshCountdown() fetches with layout() and fills.
    plainStack(m_countdown, 12);
    stack->addWidget(m_countdown);
    // The card is drawn from the public key, so without a key there is no button for it.
    if (m_pairing && m_pairing->publicKey)
        stack->addWidget(namedTiny(
                             QStringLiteral("Show the pairing code"), PaletteMember::inkSoft,
                             [this] { showCard(); }, "showCardButton"),
                         0, Qt::AlignLeft);
    // Fills the countdown at once; the first tick is a second away and the line would be missing
    // until then. It reads the offer from m_stage, which setStage() stored before drawing.
    refreshCountdown();
    m_tick->start();
}

void JoinView::refreshCountdown()
{
    const auto* offering = std::get_if<JoinStage::Offering>(&m_stage.value);
    if (!offering || !m_countdown) return;
    // Only redraws: the stage stays as it is after the code ran out.
    const CodeCountdown shown = codeCountdown(offering->expiresAt, m_model->now());
    // While the code stays on the same side of its end, only the words change: 65 seconds left
    // reads 1:05, and the next tick 1:04. When it runs out the flag differs, and the line is
    // rebuilt in the caution colour with a button for a new code.
    if (m_countdownRanOut == shown.ranOut && m_countdownText) {
        m_countdownText->setText(shown.text);
        return;
    }
    m_countdownRanOut = shown.ranOut;
    // Only direct children are taken, since each takes its own children with it. They are hidden
    // at once because deletion waits for the event loop, and old and new lines would otherwise
    // show together.
    for (QWidget* child : m_countdown->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    m_countdownText = new Why(shown.text, shown.ranOut ? PaletteMember::caution : PaletteMember::inkQuiet);
    m_countdownText->setObjectName(QStringLiteral("countdownText"));
    m_countdown->layout()->addWidget(m_countdownText);
    if (shown.ranOut)
        m_countdown->layout()->addWidget(namedGo(
            QStringLiteral("Make a new code"), PaletteMember::ink, true, [this] { startCode(); }, "newCodeButton"));
}

void JoinView::addWelcome(QVBoxLayout* stack, const JoinStage::Admitted& admitted)
{
    stack->setSpacing(18);
    // Read once, so the sentence and the button are judged by the same moment.
    const Date now = m_model->now();
    std::optional<QString> sentence;
    // A device that joined by a typed code gets no date and no button for bringing details, even
    // if itemsAt is set.
    if (admitted.typed)
        sentence = QStringLiteral("It can answer for you from tomorrow. Your details come when you say so on another "
                                  "device.");
    else if (admitted.itemsAt)
        sentence = QStringLiteral("Your details can come here ")
            + QString::fromStdString(dayAndTimeText(*admitted.itemsAt, now, m_model->zoneID())) + QStringLiteral(".");
    stack->addWidget(namedLede(QStringLiteral("You're in. This is your mark."), sentence, Tone::ink, "welcome"));
    if (!admitted.typed && admitted.itemsAt) {
        // The exact moment counts as reached: with itemsAt at 10:00, a welcome drawn at 9:59 shows
        // the button disabled and one drawn at 10:00 can enable it.
        if (!(now < *admitted.itemsAt)) m_bringFrom = *admitted.itemsAt;
        m_bringButton = namedGo(
            QStringLiteral("Bring my details here"), PaletteMember::positive, m_bringFrom && !m_model->busy(),
            [this] { bringDetails(); }, "bringButton");
        stack->addWidget(m_bringButton);
    }
    auto* permission = new PermissionRow(m_health);
    permission->setObjectName(QStringLiteral("permissionRow"));
    stack->addWidget(permission);
    stack->addWidget(namedGo(
        QStringLiteral("Done"), PaletteMember::ink, true, [this] { emit closeRequested(); }, "doneButton"));
    // The first drawing has no notification state yet. It is read on a later turn of the event
    // loop, and the welcome is then drawn again; m_health is set by then, so the second drawing
    // schedules nothing.
    if (!m_health) {
        QTimer::singleShot(0, this, [this] {
            // The stage may have moved on, or an earlier shot may have filled m_health, before
            // this one runs.
            if (!std::holds_alternative<JoinStage::Admitted>(m_stage.value) || m_health) return;
            m_health = NotificationsHealth::snapshot(*m_source);
            redraw();
        });
    }
}

// Shared by the two endings where the words did not match or another device was first. They differ
// only in their sentence and detail.
void JoinView::addNothingAdded(QVBoxLayout* stack, const QString& sentence, const std::string& detail)
{
    stack->addWidget(namedLede(QStringLiteral("Nothing was added."), sentence, Tone::amber, "nothingAdded"));
    stack->addSpacing(18);
    stack->addWidget(namedDetails(QStringLiteral("Details"), {{detail, Tone::amber}}, "details"));
    stack->addWidget(spaced(
        20,
        namedGo(
            QStringLiteral("Make a new code"), PaletteMember::ink, true, [this] { startCode(); }, "newCodeButton")));
}

void JoinView::follow()
{
    // A new stage or a new code ends the follow of the old one.
    m_follow.stop();
    // Only an offer is polled. Any other stage returns here with the old follow already stopped.
    if (!std::holds_alternative<JoinStage::Offering>(m_stage.value)) return;
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    std::shared_ptr<Sleeper> sleeper = m_sleeper;
    // Made here because deliver() needs a guard created on the main thread. The follow's thread
    // merely passes the sheet's pointer along; it is used in the delivered calls, after the guard
    // was checked there.
    const QPointer<QObject> guard(this);
    m_follow.start([this, guard, identity, sleeper](std::stop_token stop) {
        const bool down = followOffer([identity] { return identity->joinStatus(); },
                                      [this, guard, stop](const JoinStage& answer) {
                                          PairingFollow::deliver(guard, stop, [this, answer] {
                                              // The card shows a code that has now been answered,
                                              // so it closes before the next stage is drawn.
                                              closeCard();
                                              setStage(answer);
                                          });
                                      },
                                      *sleeper, stop);
        // Matters when the identity reports idle: no stage is delivered then, and only the card
        // closes. After a delivered stage, setStage() has already stopped this follow, so this
        // second delivery is dropped.
        if (down) PairingFollow::deliver(guard, stop, [this] { closeCard(); });
    });
}

void JoinView::startCode()
{
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    // Carries the code from the work to the continuation, since the work's own return value is an
    // optional sentence for the model.
    auto made = std::make_shared<std::optional<PairingCode>>();
    afterWork(this, m_model
        ->run([identity, made]() -> std::optional<std::string> {
            *made = identity->startJoining();
            return std::nullopt;
        }),
            [this, made](bool started) {
            // Without a code the stage stays as it was, and so does any follow of an earlier code.
            if (!started || !*made) return;
            // Stored before setStage(), because addOffering() draws the trace and decides on the
            // card button from m_pairing.
            m_pairing = **made;
            setStage(JoinStage{JoinStage::Offering{m_pairing->code, m_pairing->expiresAt}});
        });
}

void JoinView::bringDetails()
{
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    // The work needs the identity alone, and no continuation touches the sheet. The returned
    // sentence states the count that requestItems() gave, for example "1 saved detail is on this
    // Mac."
    m_model->run([identity]() -> std::optional<std::string> {
        return savedDetailsSentence(identity->requestItems()).toStdString();
    });
}

void JoinView::showCard()
{
    // One card at a time. m_card empties itself when the dialog is deleted, and only then can
    // another be opened.
    if (m_card) return;
    QWidget* content = nullptr;
    if (m_pairing && m_pairing->publicKey) {
        try {
            auto* present
                = new PresentView(ScanCard::make(*m_pairing->publicKey), QString::fromStdString(m_pairing->code));
            content = present;
        } catch (const std::exception&) {
            content = nullptr;
        }
    }
    // A card that cannot be made leaves the sheet empty.
    m_card = presentSheet(this, content ? content : new QWidget(), [] {});
    m_card->setObjectName(QStringLiteral("cardSheet"));
}

void JoinView::closeCard()
{
    // Called on each answer whether or not a card was opened, so no card is a normal case.
    if (m_card) m_card->reject();
}

} // namespace velmora::app

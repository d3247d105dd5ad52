/*
 * Shows one screen for each stage of an admission and keeps it in step with a background follow.
 * The first show starts the follow, which asks the identity for progress; a stage it reports is
 * delivered to shown(), kept in m_stage and drawn by redraw(). The call watch and the model's
 * clock also lead to redraw(), which builds the content anew from the members. Whatever has to
 * survive a redraw, such as the stage and the permission snapshot, therefore lives in the view and
 * not in its widgets.
 */
#include "Velmora/Devices/ShowWordsView.h"

#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/DevicesViewParts.h"
#include "Velmora/Devices/PairingSteps.h"
#include "Velmora/Frame/CallWatch.h"
#include "Velmora/Style/TextBlocks.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Support/TimeText.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

using DeviceWords::Tone;

} // namespace

// A null watch, health source or sleeper falls back to the shared one, so m_watch, m_source and
// m_sleeper can be used below without a check. Building the view asks the identity nothing; that
// waits for the first show.
ShowWordsView::ShowWordsView(DevicesModel& model, DeviceWords::Platform platform, std::function<void()> done,
                             CallWatch* watch, NotificationsHealth::Source* health, std::shared_ptr<Sleeper> sleeper,
                             QWidget* parent)
    : QWidget(parent), m_model(&model), m_platform(platform), m_done(std::move(done)),
      m_watch(watch ? watch : &CallWatch::shared()),
      m_source(health ? health : &NotificationsHealth::Source::desktop()),
      m_sleeper(sleeper ? std::move(sleeper) : realSleeper())
{
    setObjectName(QStringLiteral("showWordsView"));
    plainStack(this, 0);
    // The words hide the moment a call or a capture starts, and come back
    // when both are over; the follow goes on meanwhile.
    connect(m_watch, &CallWatch::onCallChanged, this, &ShowWordsView::redraw);
    connect(m_watch, &CallWatch::capturingChanged, this, &ShowWordsView::redraw);
    // Only the screen of a device added tells a time: the others are not
    // made again as the clock moves, which would take the keyboard from the
    // person reading them.
    const auto timeShown = [this] {
        if (std::holds_alternative<AdmitStage::Added>(m_stage.value)) redraw();
    };
    connect(m_model, &DevicesModel::nowChanged, this, timeShown);
    connect(m_model, &DevicesModel::zoneChanged, this, timeShown);
    // Draws the waiting screen at once, since m_stage starts as WaitingForWords, so the view has
    // content before the follow gives its first answer.
    redraw();
}

// Qt sends a show event again whenever a hidden view comes back. m_started lets only the first one
// start the follow, so hiding and showing the view neither restarts it nor runs two side by side.
void ShowWordsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    // The follow's function holds its own copies of both shared pointers, so it does not reach
    // into the view's members while it is asking.
    const std::shared_ptr<PortableIdentity> identity = m_model->sharedIdentity();
    std::shared_ptr<Sleeper> sleeper = m_sleeper;
    // A QPointer turns null when its object is destroyed. It travels with the stop token to
    // deliver(), because the raw pointer captured beside it cannot tell whether the view still
    // exists.
    const QPointer<QObject> guard(this);
    m_follow.start([this, guard, identity, sleeper](std::stop_token stop) {
        followAdmission([identity] { return identity->admitProgress(); },
                        [this, guard, stop](const AdmitStage& stage) {
                            // The stage is captured by value, because the reference belongs to the
                            // callback and the function given to deliver() may run after it.
                            PairingFollow::deliver(guard, stop, [this, stage] { shown(stage); });
                        },
                        *sleeper, stop);
    });
}

void ShowWordsView::shown(const AdmitStage& stage)
{
    // The follow tells the stage at every question; the same stage again
    // changes nothing on the screen.
    if (stage == m_stage) return;
    m_stage = stage;
    // The snapshot is taken before redraw(), which hands m_health to the permission row. It is
    // taken here and not in redraw(), so a clock tick on the added screen reuses it rather than
    // asking the source again.
    if (std::holds_alternative<AdmitStage::Added>(m_stage.value)) m_health = NotificationsHealth::snapshot(*m_source);
    redraw();
}

// Builds a whole new content widget for the present stage and swaps it for the old one, so no
// widget has to be changed from one stage to another.
void ShowWordsView::redraw()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("wordsStage"));
    auto* stack = plainStack(content, 18);
    const Date now = m_model->now();
    const std::string zone = m_model->zoneID();
    const QString name = qText(std::string(DeviceWords::name(m_platform)));
    // Calling an empty std::function throws, so a view made without a done callback gets buttons
    // that do nothing.
    const auto done = [this] {
        if (m_done) m_done();
    };
    // The branch is picked by the type held in the stage. There is no final else, so a stage type
    // added later needs its own branch here or its screen stays empty.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, AdmitStage::WaitingForWords>) {
                stack->addWidget(namedLede(QStringLiteral("Waiting for the other device."),
                                           QStringLiteral("It shows its words when it is ready."), Tone::ink));
            } else if constexpr (std::is_same_v<T, AdmitStage::ShowWords>) {
                // Either a call or a capture is enough to hide the words. The stage itself stays
                // ShowWords, so the redraw that follows the end of both brings the words back from
                // m_stage without a new answer from the identity.
                if (m_watch->onCall() || m_watch->capturing()) {
                    stack->addWidget(namedLede(QStringLiteral("The words are hidden."),
                                               QStringLiteral("The words are hidden while you are on a call or "
                                                              "sharing your screen. Hang up, then come back to "
                                                              "this screen."),
                                               Tone::amber, "hiddenWords"));
                    // Leaves only the visitor, not redraw(): the swap at the end still runs and
                    // replaces the words on the screen with this notice.
                    return;
                }
                stack->addWidget(namedLede(QStringLiteral("Tap these words on the ") + name + QStringLiteral("."),
                                           QStringLiteral("Yourself. Never read them out."), Tone::ink));
                QStringList words;
                for (const std::string& word : value.words) words << QString::fromStdString(word);
                auto* row = new WordRow(words, joinWordsSize);
                row->setObjectName(QStringLiteral("joinWords"));
                stack->addWidget(row);
                stack->addWidget(namedDetails(QStringLiteral("Details"),
                                              {{DevicesWords::tapTheseWords(m_platform), Tone::ink}}, "details"));
            } else if constexpr (std::is_same_v<T, AdmitStage::Added>) {
                // The text is worked out from the model's present time and zone, which is why this
                // is the stage redrawn when either changes.
                stack->addWidget(namedLede(name + QStringLiteral(" is in."),
                                           QStringLiteral("It gets your details ")
                                               + QString::fromStdString(dayAndTimeText(value.itemsAt, now, zone))
                                               + QStringLiteral(" unless you remove it."),
                                           Tone::ink));
                auto* permission = new PermissionRow(m_health);
                permission->setObjectName(QStringLiteral("permissionRow"));
                stack->addWidget(permission);
                stack->addWidget(namedGo(QStringLiteral("Done"), PaletteMember::ink, true, done, "doneButton"));
            } else if constexpr (std::is_same_v<T, AdmitStage::Mismatch>) {
                stack->addWidget(namedLede(QStringLiteral("Nothing was added."),
                                           QStringLiteral("The other device picked the wrong words. If anyone asked "
                                                          "you to read the words, or to add a device, it is a scam."),
                                           Tone::amber));
                stack->addWidget(namedGo(QStringLiteral("Done"), PaletteMember::ink, true, done, "doneButton"));
            } else if constexpr (std::is_same_v<T, AdmitStage::Taken>) {
                stack->addWidget(namedLede(QStringLiteral("Nothing was added."),
                                           QStringLiteral("Another device answered this code first."), Tone::amber));
                stack->addWidget(namedDetails(QStringLiteral("Details"),
                                              {{DevicesWords::taken(m_platform), Tone::amber}}, "details"));
                stack->addWidget(namedGo(QStringLiteral("Done"), PaletteMember::ink, true, done, "doneButton"));
            } else if constexpr (std::is_same_v<T, AdmitStage::Failed>) {
                auto* said = new Said(QString::fromStdString(value.sentence));
                said->setObjectName(QStringLiteral("failure"));
                stack->addWidget(said);
                stack->addWidget(namedGo(QStringLiteral("Done"), PaletteMember::ink, true, done, "doneButton"));
            }
        },
        m_stage.value);
    // Reached for each stage, the hidden words included; until here the old content stays in
    // place.
    swapIn(this, m_content, content);
}

} // namespace velmora::app

/*
 * Builds a block of widgets from a device listing and replaces the whole of it whenever something
 * it shows may have changed. Model signals, a fresh reading of the notification settings and the
 * minute's clock check all lead to redraw, which throws the old content away. The words come from
 * wordsFor, and redraw keeps them in m_drawn so that the clock check can compare and leave an
 * unchanged block alone. The part given at construction decides which pieces are drawn, and with
 * nothing to draw the block hides itself.
 */
#include "Velmora/Identity/StandingBlock.h"

#include "Velmora/Devices/DeviceBanners.h"
#include "Velmora/Devices/DeviceChrome.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Style/KitText.h"
#include "Velmora/Style/TextBlocks.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

const QString kMyDevices = QStringLiteral("My devices");

// All three settings have to be on; a single one that is off makes this false and so can bring up
// the warning.
bool fullyOn(const NotificationsHealth::Snapshot& health)
{
    using NotificationsHealth::Authorization;
    const bool authorized =
        health.authorization == Authorization::authorized || health.authorization == Authorization::ephemeral;
    // Saving power holds back none of the notices this application shows
    // itself on the desktop, so it is no reason to warn.
    return authorized && health.timeSensitive && health.backgroundRefresh;
}

// The button is returned without a parent; the layout it is added to takes it over.
TinyButton* amberButton(const QString& title, std::function<void()> action, const char* name)
{
    auto* button = new TinyButton(title, PaletteMember::caution, std::nullopt, std::move(action));
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// A null health source or scheduler is replaced by the shared one, so neither pointer is tested
// again later. The first redraw runs before any settings have been read: m_health is still empty,
// so the notifications warning can appear only after the block has been shown.
StandingBlock::StandingBlock(DevicesModel& model, std::function<void()> openDevices, std::function<void()> openKit,
                             Part part, QWidget* parent, NotificationsHealth::Source* health, Scheduler* scheduler,
                             std::function<bool()> openSettings)
    : QWidget(parent), m_model(&model), m_openDevices(std::move(openDevices)), m_openKit(std::move(openKit)),
      m_part(part), m_source(health ? health : &NotificationsHealth::Source::desktop()),
      m_openSettings(std::move(openSettings)),
      m_scheduler(scheduler ? scheduler : &Scheduler::system())
{
    setObjectName(QStringLiteral("standingBlock"));
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(m_model, &DevicesModel::listingChanged, this, &StandingBlock::redraw);
    connect(m_model, &DevicesModel::problemChanged, this, &StandingBlock::redraw);
    connect(m_model, &DevicesModel::nowChanged, this, &StandingBlock::redraw);
    redraw();
}

// Every condition must hold at once. With two devices, no kit, an answering time already past and
// background refresh off, the result is true; take away the second device and it turns false,
// because the one left is alone.
bool StandingBlock::warnsAboutNotifications(const NotificationsHealth::Snapshot& health, const DeviceListing& listing,
                                            Date now)
{
    // An empty listing counts as lone too. A kit is enough to end it: one device with a kit can be
    // warned.
    const bool lone = listing.deviceEntries().size() < 2 && !listing.kitEntry();
    const std::optional<DeviceSummary> mine = listing.thisDevice();
    // The comparison is strict, so at the very moment of answersFrom the device counts as
    // answering. A listing without this device, or without a time for it, does not hold the
    // warning back.
    const bool notYet = mine && mine->answersFrom && now < *mine->answersFrom;
    // The warning is never given on a watch or in a browser; this
    // application runs on a Mac.
    const std::optional<DeviceWords::Platform> platform = DeviceWords::platformFrom("mac");
    const bool watchOrBrowser =
        platform && (*platform == DeviceWords::Platform::watch || *platform == DeviceWords::Platform::browser);
    return !lone && !notYet && !watchOrBrowser && !fullyOn(health);
}

// The order matters to redraw, which shows the front entry as the main note and picks the buttons
// by it. With only recentlyAdded set and notifications off, the result is that alert followed by
// the warning. Without a reading of the settings there is no warning at all.
std::vector<std::string> StandingBlock::alerts(const StandingState& state,
                                               const std::optional<NotificationsHealth::Snapshot>& health,
                                               const DeviceListing& listing, Date now)
{
    std::vector<std::string> out;
    for (const std::optional<std::string>* alert : {&state.alone, &state.recentlyAdded, &state.kitAlert})
        if (*alert) out.push_back(**alert);
    // Where nothing shows notifications, no setting can turn them on: the
    // warning then asks for nothing.
    if (health && warnsAboutNotifications(*health, listing, now))
        out.emplace_back(std::string_view(health->server ? notificationsWarning : noServerWarning));
    return out;
}

// Each showing reads the settings once and makes sure a clock check is running. Until the new
// reading arrives, the block goes on with the one kept in m_health from the last time.
void StandingBlock::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Read after showing, so that the block never waits on the settings.
    QTimer::singleShot(0, this, [this] {
        // The block is the timer's context, so this does not run if the block is destroyed before
        // the event loop comes round to it.
        m_health = NotificationsHealth::snapshot(*m_source);
        redraw();
    });
    // Nothing tells the block that a day has passed or three days have run
    // out, so it looks; a minute's look also survives the computer sleeping
    // past midnight or its clock being set.
    if (!m_clockCheck) m_clockCheck = m_scheduler->every(clockCheckSeconds, [this] { checkClock(); });
}

// Emptying the handle also lets the next showEvent start a new check, since it starts one only
// when none is held.
void StandingBlock::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Shown again, the block redraws from the settings it reads then.
    m_clockCheck.reset();
}

// Both redraw and checkClock get their words here, so the two sides of the comparison differ only
// when the listing, the settings or the time do.
StandingBlock::Words StandingBlock::wordsFor(const DeviceListing& listing) const
{
    const StandingState state = m_model->standing(listing);
    std::vector<std::string> alerts = StandingBlock::alerts(state, m_health, listing, m_model->now());
    return {state, std::move(alerts)};
}

void StandingBlock::checkClock()
{
    const std::optional<DeviceListing>& listing = m_model->listing();
    // m_drawn is empty while a problem or the placeholder is on show; neither depends on the time.
    if (!listing || !m_drawn) return;
    if (wordsFor(*listing) != *m_drawn) redraw();
}

// The new content is put together apart from the block and joins the layout only at the end, once
// it is known to hold something.
void StandingBlock::redraw()
{
    if (m_content) {
        // Deletion waits for the event loop, because a redraw may start inside the click of a
        // button in this very content. Hiding it first keeps old and new from showing together
        // until then.
        m_content->hide();
        m_content->deleteLater();
        m_content = nullptr;
    }
    auto* content = new QWidget();
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    const DevicesModel& model = *m_model;
    // Cleared up front so that the branches without a listing leave no old words for checkClock to
    // compare.
    m_drawn.reset();
    if (const std::optional<DeviceListing>& listing = model.listing()) {
        m_drawn = wordsFor(*listing);
        const StandingState& state = m_drawn->state;
        const std::vector<std::string>& alerts = m_drawn->alerts;
        if (m_part != Part::row) {
            if (listing->rotationRequest) {
                auto* banner = new RotationBanner(*m_model, *listing->rotationRequest);
                stack->addWidget(banner);
                stack->addSpacing(16);
            }
            if (listing->waiting) {
                auto* banner = new HoldBanner(*m_model, *listing->waiting);
                stack->addWidget(banner);
                stack->addSpacing(16);
            }
        }
        // The chip takes the warning tone as soon as there is any alert, even in a row-only block,
        // which does not draw the alerts themselves.
        if (m_part != Part::alerts) {
            auto* row = new Choice(kMyDevices, QString::fromStdString(state.count),
                                   QString::number(listing->deviceEntries().size()),
                                   alerts.empty() ? StateChip::Tone::quiet : StateChip::Tone::warn, [this] {
                                       emit acted();
                                       m_openDevices();
                                   });
            row->setObjectName(QStringLiteral("myDevicesRow"));
            stack->addWidget(row);
        }
        if (m_part != Part::row && !alerts.empty()) {
            auto* first = new Note(QString::fromStdString(alerts.front()), PaletteMember::caution);
            first->setObjectName(QStringLiteral("firstAlert"));
            stack->addWidget(first);
            // When alone is set it is also the front alert, so these two buttons stand under the
            // note they answer.
            if (state.alone) {
                auto* buttons = new QWidget();
                auto* lines = new QVBoxLayout(buttons);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(4);
                lines->addWidget(amberButton(
                                     QStringLiteral("Make a recovery kit"),
                                     [this] {
                                         emit acted();
                                         m_openKit();
                                     },
                                     "makeKitButton"),
                                 0, Qt::AlignLeft);
                lines->addWidget(amberButton(
                                     QStringLiteral("Add a device"),
                                     [this] {
                                         emit acted();
                                         m_openDevices();
                                     },
                                     "addDeviceButton"),
                                 0, Qt::AlignLeft);
                stack->addWidget(buttons);
            } else if (alerts.front() == notificationsWarning && m_openSettings && m_health && m_health->server) {
                // Only settings that are there, and that could turn
                // notifications on, are offered.
                stack->addWidget(amberButton(
                                     QStringLiteral("Open Settings"),
                                     [this] {
                                         emit acted();
                                         m_openSettings();
                                     },
                                     "openSettingsButton"),
                                 0, Qt::AlignLeft);
            }
            // The front alert is already in the note, so the loop starts at 1: of three alerts,
            // the second and third go into the details.
            if (alerts.size() > 1) {
                std::vector<DevicesWords::Line> rest;
                for (std::size_t i = 1; i < alerts.size(); ++i) rest.push_back({alerts[i], DeviceWords::Tone::amber});
                auto* details = new Details(QStringLiteral("Details"), new ToneLines(rest));
                details->setObjectName(QStringLiteral("moreAlerts"));
                stack->addWidget(details);
            }
        }
    } else if (const std::optional<QString>& problem = model.problem()) {
        if (m_part != Part::alerts) {
            // The guard is tested after acted() has been emitted, so a model that is gone by then
            // is not refreshed.
            const auto retry = [this, model = QPointer<DevicesModel>(m_model)] {
                emit acted();
                if (model) model->refresh();
            };
            auto* row = new Choice(kMyDevices, *problem, QStringLiteral("?"), StateChip::Tone::warn, retry);
            row->setObjectName(QStringLiteral("myDevicesRow"));
            stack->addWidget(row);
            stack->addWidget(amberButton(QStringLiteral("Try again"), retry, "tryAgainButton"), 0, Qt::AlignLeft);
        }
    } else if (m_part == Part::row) {
        // Stands in until the first listing or problem arrives. The other parts draw nothing in
        // that time.
        auto* row = new Choice(kMyDevices, QStringLiteral("And your recovery kit"), QString(), StateChip::Tone::quiet,
                               [this] {
                                   emit acted();
                                   m_openDevices();
                               });
        row->setObjectName(QStringLiteral("myDevicesRow"));
        stack->addWidget(row);
    }

    if (stack->isEmpty()) {
        delete content;
        // Hiding also ends the clock check through hideEvent. The model's signals stay connected,
        // so a later redraw can bring the block back.
        setVisible(false);
        return;
    }
    m_content = content;
    m_stack->addWidget(content);
    // Shown only while it has something to show.
    setVisible(true);
}

} // namespace velmora::app

#pragma once

#include "Velmora/Frame/NotificationsHealth.h"
#include "Velmora/Style/Scheduler.h"
#include "VelmoraVault/Portable/PortableValues.h"
#include "VelmoraVault/Portable/StandingState.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace velmora::app {

class DevicesModel;

// The home block on the mark's devices: the "My devices" row with the count
// and the recovery kit, the banners for a waiting change or a replaced key,
// and the alerts of the standing with the actions that answer them. It
// redraws whenever the model's listing, problem or clock changes, and reads
// the notification settings each time it is shown. While shown it reads the
// model's clock once a minute and redraws when its words have moved on with
// the time: a kit made "today" yesterday, an addition no longer recent.
// Main thread only.
class StandingBlock : public QWidget {
    Q_OBJECT
public:
    enum class Part { all, alerts, row };

    static constexpr const char* notificationsWarning =
        "Your devices cannot warn you about changes here. Turn on notifications for Velmora.";
    // Where nothing shows notifications, no setting can turn them on.
    static constexpr const char* noServerWarning = "Your devices cannot warn you about changes here.";

    // How often, while shown, the block looks whether the time has changed
    // what it says.
    static constexpr double clockCheckSeconds = 60;

    // `health` is where the notification settings are read from; the
    // desktop's when none. `scheduler` wakes the clock check; the
    // application's when none. `openSettings` opens the notification
    // settings (this desktop's, when they were found); without it, or
    // without a notification server they could turn on, none are offered.
    StandingBlock(DevicesModel& model, std::function<void()> openDevices, std::function<void()> openKit, Part part,
                  QWidget* parent = nullptr, NotificationsHealth::Source* health = nullptr,
                  Scheduler* scheduler = nullptr,
                  std::function<bool()> openSettings = NotificationsHealth::settingsOpener());

    DevicesModel& model() const { return *m_model; }
    Part part() const { return m_part; }
    void openDevices() const { m_openDevices(); }
    void openKit() const { m_openKit(); }
    const std::optional<NotificationsHealth::Snapshot>& health() const { return m_health; }

    // Whether the notifications warning applies to this Mac: never while it
    // is the lone device without a kit, nor before it may answer.
    static bool warnsAboutNotifications(const NotificationsHealth::Snapshot& health, const DeviceListing& listing,
                                        Date now);
    // The alerts in the order shown: alone, recently added, the kit alert,
    // then the notifications warning when a reading of the settings calls
    // for it.
    static std::vector<std::string> alerts(const StandingState& state,
                                           const std::optional<NotificationsHealth::Snapshot>& health,
                                           const DeviceListing& listing, Date now);

signals:
    // The person pressed one of the block's controls: something new is
    // under way.
    void acted();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What a listing makes the block say at the model's time.
    struct Words {
        StandingState state;
        std::vector<std::string> alerts;
        bool operator==(const Words&) const = default;
    };
    Words wordsFor(const DeviceListing& listing) const;
    void redraw();
    // Redraws when the time alone has changed the words shown.
    void checkClock();

    DevicesModel* m_model;
    std::function<void()> m_openDevices;
    std::function<void()> m_openKit;
    Part m_part;
    NotificationsHealth::Source* m_source;
    std::function<bool()> m_openSettings;
    std::optional<NotificationsHealth::Snapshot> m_health;
    Scheduler* m_scheduler;
    std::unique_ptr<Scheduler::Handle> m_clockCheck;
    // The words of the listing last drawn; none while no listing shows.
    std::optional<Words> m_drawn;
    QVBoxLayout* m_stack;
    QWidget* m_content = nullptr;
};

} // namespace velmora::app

#pragma once

#include "Velmora/Devices/PairingChrome.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {
class Sleeper;
}

namespace velmora::app {

class CallWatch;
class DevicesModel;

// Follows an admission once the other device has claimed the code: asks the
// portable identity for progress as soon as it is shown and then 2 seconds
// after each answer, shows the six words to tap on the other device (hidden
// during a call or screen sharing), and ends on added, wrong words, another
// device first, or a failure. Main thread only.
class ShowWordsView : public QWidget {
    Q_OBJECT
public:
    // Everything given must outlive the view; the identity and the sleeper
    // must also outlive the follow it started. The call watch, the settings
    // source and the sleeper default to the shared ones.
    ShowWordsView(DevicesModel& model, DeviceWords::Platform platform, std::function<void()> done,
                  CallWatch* watch = nullptr, NotificationsHealth::Source* health = nullptr,
                  std::shared_ptr<Sleeper> sleeper = nullptr, QWidget* parent = nullptr);

    const AdmitStage& stage() const { return m_stage; }
    const std::optional<NotificationsHealth::Snapshot>& health() const { return m_health; }
    // The progress follow is still asking.
    bool following() const { return m_follow.running(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void shown(const AdmitStage& stage);

    DevicesModel* m_model;
    DeviceWords::Platform m_platform;
    std::function<void()> m_done;
    CallWatch* m_watch;
    NotificationsHealth::Source* m_source;
    std::shared_ptr<Sleeper> m_sleeper;
    AdmitStage m_stage{AdmitStage::WaitingForWords{}};
    std::optional<NotificationsHealth::Snapshot> m_health;
    bool m_started = false;
    QWidget* m_content = nullptr;
    PairingFollow m_follow;
};

} // namespace velmora::app

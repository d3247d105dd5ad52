#pragma once

#include "Velmora/Devices/PairingChrome.h"
#include "Velmora/Frame/NotificationsHealth.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QDialog;
class QTimer;
class QVBoxLayout;

namespace velmora {
class Sleeper;
}

namespace velmora::app {

class DevicesModel;
class GoButton;
class Outcome;
class Why;
class Screen;

// The sheet "Use a mark I already have": this computer offers a key of its
// own under a short-lived pairing code, the person's other device claims it,
// the person taps the matching row of words here, and the other device puts
// this computer on the list. The portable identity does every step; the
// sheet decides what each stage shows and when the stage is asked for
// again. Main thread only.
class JoinView : public QWidget {
    Q_OBJECT
public:
    // Everything given must outlive the sheet, the identity and the sleeper
    // also every follow it started. The settings source and the sleeper
    // default to the shared ones.
    explicit JoinView(DevicesModel& model, std::optional<PairingCode> pairing = std::nullopt,
                      NotificationsHealth::Source* health = nullptr, std::shared_ptr<Sleeper> sleeper = nullptr,
                      QWidget* parent = nullptr);

    const JoinStage& stage() const { return m_stage; }
    const std::optional<PairingCode>& pairing() const { return m_pairing; }
    bool showingCard() const { return m_card != nullptr; }
    // The offer follow is still asking.
    bool following() const { return m_follow.running(); }
    Screen* screen() const { return m_screen; }

signals:
    // Close, or Done in the welcome.
    void closeRequested();

private:
    void setStage(const JoinStage& stage);
    void redraw();
    void refreshControls();
    void refreshCountdown();
    void follow();
    void startCode();
    void bringDetails();
    void showCard();
    void closeCard();
    void addIntro(QVBoxLayout* stack);
    void addOffering(QVBoxLayout* stack, const JoinStage::Offering& offering);
    void addWelcome(QVBoxLayout* stack, const JoinStage::Admitted& admitted);
    void addNothingAdded(QVBoxLayout* stack, const QString& sentence, const std::string& detail);

    DevicesModel* m_model;
    NotificationsHealth::Source* m_source;
    std::shared_ptr<Sleeper> m_sleeper;
    std::optional<PairingCode> m_pairing;
    JoinStage m_stage{JoinStage::Idle{}};
    std::optional<NotificationsHealth::Snapshot> m_health;
    Screen* m_screen;
    QWidget* m_stageContent = nullptr;
    Outcome* m_outcome = nullptr;
    QPointer<QWidget> m_countdown;
    QPointer<Why> m_countdownText;
    std::optional<bool> m_countdownRanOut;
    QPointer<GoButton> m_joinButton;
    QPointer<GoButton> m_bringButton;
    std::optional<Date> m_bringFrom;
    QTimer* m_tick;
    QPointer<QDialog> m_card;
    PairingFollow m_follow;
};

} // namespace velmora::app

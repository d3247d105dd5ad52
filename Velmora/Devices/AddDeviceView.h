#pragma once

#include "Velmora/Devices/PairingSteps.h"
#include "Velmora/Frame/NotificationsHealth.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

class QDialog;
class QLineEdit;
class QVBoxLayout;

namespace velmora {
class Sleeper;
}

namespace velmora::app {

class CallWatch;
class DevicesModel;
class GoButton;
class Outcome;
class Screen;
class TinyButton;

// The sheet in which this computer, already on the person's list, lets
// another of their devices join the mark: choose how to add it, a warning
// while a call or screen sharing is under way, the code typed or read by the
// camera, the review of the device it names, and the words until the device
// is in. Main thread only.
class AddDeviceView : public QWidget {
    Q_OBJECT
public:
    using Step = AddDeviceSteps::Step;

    // Everything given must outlive the sheet; the call watch, the settings
    // source and the sleeper of the words' follow default to the shared ones.
    explicit AddDeviceView(DevicesModel& model, CallWatch* watch = nullptr,
                           NotificationsHealth::Source* health = nullptr, std::shared_ptr<Sleeper> sleeper = nullptr,
                           QWidget* parent = nullptr);

    Step step() const { return m_steps.step(); }
    const AddDeviceSteps& steps() const { return m_steps; }
    Screen* screen() const { return m_screen; }
    // The camera sheet, while it is up.
    QDialog* cameraSheet() const { return m_camera; }

    // What the camera read: reviewed as it is, without cleaning.
    void scanned(const std::string& text);

signals:
    // Close, Cancel, Stop, or the end of the review or the words.
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void redraw();
    void refreshControls();
    void go(void (AddDeviceSteps::*change)());
    void lookUp(const QString& code, bool typedByHand);
    void startScan();
    void addChoose(QVBoxLayout* stack);
    void addCallWarning(QVBoxLayout* stack);
    void addTyping(QVBoxLayout* stack);
    void addWatch(QVBoxLayout* stack);

    DevicesModel* m_model;
    CallWatch* m_watch;
    NotificationsHealth::Source* m_health;
    std::shared_ptr<Sleeper> m_sleeper;
    AddDeviceSteps m_steps;
    QString m_code;
    bool m_appeared = false;
    Screen* m_screen;
    TinyButton* m_close;
    QWidget* m_stepContent = nullptr;
    Outcome* m_outcome = nullptr;
    GoButton* m_lookFor = nullptr;
    QPointer<QDialog> m_camera;
};

} // namespace velmora::app

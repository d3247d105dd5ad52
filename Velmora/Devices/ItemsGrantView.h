#pragma once

#include "VelmoraVault/Portable/DevicesWords.h"

#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace velmora::app {

class CallWatch;
class DevicesModel;
class GoButton;
class Outcome;
class Screen;

// The folded lines of the grant sheet: how the device was added, in the
// zone's days, and what sending means.
std::vector<DevicesWords::Line> grantLines(const DeviceSummary& device, std::string_view zone);

// The sentence after the details were sent.
std::string grantedSentence(const DeviceSummary& device);

// Whether the device that joined by a typed code may have the person's
// details. It first asks whether the device is theirs and offers to remove
// it; sending comes last and is not offered at all during a call or while
// the screen is recorded or shared. Once the details are sent, only the
// sentence that says so stays. Main thread only.
class ItemsGrantView : public QWidget {
    Q_OBJECT
public:
    // `model` and `watch` must outlive the sheet; without a watch the
    // shared one is read.
    ItemsGrantView(DevicesModel& model, DeviceSummary device, CallWatch* watch = nullptr, QWidget* parent = nullptr);

    const DeviceSummary& device() const { return m_device; }
    Screen* screen() const { return m_screen; }

signals:
    void closeRequested();
    // The device was removed from this sheet (just before it asks to close).
    void deviceRemoved();
    // The details were sent to the device from this sheet.
    void detailsSent();

private:
    void refresh();
    void removeDevice();
    void send();

    DevicesModel* m_model;
    DeviceSummary m_device;
    CallWatch* m_watch;
    Screen* m_screen;
    QWidget* m_question;
    GoButton* m_remove;
    QWidget* m_send;
    QWidget* m_hiddenNote;
    // The details were sent from this sheet: sending is not offered again.
    bool m_sent = false;
    Outcome* m_outcome;
};

} // namespace velmora::app

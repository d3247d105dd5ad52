#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace velmora::app {

class CallWatch;
class DevicesModel;
class MacSheet;
class Outcome;
class Screen;

// One device of the list: what it can do, what needs attention, how it came
// onto the list and how it signs, and the actions that fit it: removing it,
// for this computer resetting what it signs with or leaving the mark, and for
// a device waiting for the person's details the sheet that decides that.
// Every action runs through the devices model. Main thread only.
class DeviceDetailView : public QWidget {
    Q_OBJECT
public:
    // `model` and `watch` must outlive the sheet; without a watch the
    // shared one is read.
    DeviceDetailView(DevicesModel& model, DeviceSummary device, CallWatch* watch = nullptr, QWidget* parent = nullptr);

    const DeviceSummary& device() const { return m_device; }
    bool confirming() const { return m_confirming; }
    bool replacing() const { return m_replacing; }
    bool granting() const { return m_granting; }
    Screen* screen() const { return m_screen; }
    // The grant sheet while it shows.
    MacSheet* sheet() const { return m_sheet; }

signals:
    void closeRequested();

private:
    void redraw();
    // Places `outcome` itself where what it says belongs among the actions
    // (the result of a done reset); otherwise leaves it without a parent.
    void addActions(QVBoxLayout* stack, Date now, const std::string& zone, Outcome* outcome);
    void removeOther();
    void removeThis(Date now);
    void reset(Date now);
    void openGrant();
    // The person turns to another block: the sentence of the last action
    // belongs to the block they leave.
    void turnTo(bool confirming, bool replacing);

    DevicesModel* m_model;
    DeviceSummary m_device;
    CallWatch* m_watch;
    bool m_confirming = false;
    bool m_replacing = false;
    bool m_granting = false;
    // The device was removed from this sheet: nothing more is offered for it.
    bool m_removed = false;
    // This computer's signing was reset from this sheet: it is not offered
    // again.
    bool m_resetDone = false;
    QPointer<MacSheet> m_sheet;
    Screen* m_screen;
    QWidget* m_page;
    QVBoxLayout* m_pageStack;
};

} // namespace velmora::app

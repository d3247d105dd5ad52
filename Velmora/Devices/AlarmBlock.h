#pragma once

#include "VelmoraVault/Portable/DevicesWords.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace velmora::app {

// Which screen an alarm about the device list is shown on.
enum class AlarmScreen { listOlder, waitSkipped, fork, removed, cannotSign };
AlarmScreen alarmScreen(const PortableAlarm& alarm);

// What an alarm screen says: its lede and the lines folded under it.
struct AlarmWords {
    std::string headline;
    std::string sentence;
    DeviceWords::Tone tone = DeviceWords::Tone::ink;
    std::vector<DevicesWords::Line> lines;
    bool operator==(const AlarmWords&) const = default;
};

// The directory served a list this Mac will not take: older than or
// different from the one it checked, or changed before its wait ended.
class ListDisagreesView : public QWidget {
    Q_OBJECT
public:
    enum class Why { older, waitSkipped };

    ListDisagreesView(Why why, std::vector<std::string> details, std::function<void()> retry,
                      QWidget* parent = nullptr);
    static AlarmWords words(Why why, const std::vector<std::string>& details);
    Why why() const { return m_why; }

private:
    Why m_why;
};

// A device removed from the list signed a list again: what it signed may be
// in someone else's hands, so a new recovery kit is offered.
class ForkAlarmView : public QWidget {
    Q_OBJECT
public:
    ForkAlarmView(std::string signer, std::vector<std::string> proof, std::function<void()> newKit,
                  QWidget* parent = nullptr);
    static AlarmWords words(const std::string& signer);
};

// Shows one alarm about the device list on the screen its kind calls for,
// with no frame or spacing of its own. The removed screen it shows offers
// none of its actions: the home window's own removed screen carries them.
class AlarmBlock : public QWidget {
    Q_OBJECT
public:
    AlarmBlock(PortableAlarm alarm, std::function<void()> retry, std::function<void()> newKit,
               QWidget* parent = nullptr);

    const PortableAlarm& alarm() const { return m_alarm; }
    void retry() const { m_retry(); }
    void newKit() const { m_newKit(); }
    // The screen shown.
    QWidget* screen() const { return m_screen; }

private:
    PortableAlarm m_alarm;
    std::function<void()> m_retry;
    std::function<void()> m_newKit;
    QWidget* m_screen = nullptr;
};

} // namespace velmora::app

#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <QWidget>

#include <functional>

namespace velmora::app {

// Shows one alarm about the device list. Its content is not part of this
// build: the block holds the alarm and its two actions and shows nothing yet.
class AlarmBlock : public QWidget {
    Q_OBJECT
public:
    AlarmBlock(PortableAlarm alarm, std::function<void()> retry, std::function<void()> newKit,
               QWidget* parent = nullptr)
        : QWidget(parent), m_alarm(std::move(alarm)), m_retry(std::move(retry)), m_newKit(std::move(newKit))
    {
        setObjectName(QStringLiteral("alarmBlock"));
    }

    const PortableAlarm& alarm() const { return m_alarm; }
    void retry() const { m_retry(); }
    void newKit() const { m_newKit(); }

private:
    PortableAlarm m_alarm;
    std::function<void()> m_retry;
    std::function<void()> m_newKit;
};

} // namespace velmora::app

#pragma once

#include <QWidget>

#include <functional>

namespace velmora::app {

class DevicesModel;

// The home block on the mark's devices, recovery kit and notifications. Its
// content is not part of this build: the block holds what the home window
// gives it and shows nothing yet.
class StandingBlock : public QWidget {
    Q_OBJECT
public:
    enum class Part { all, alerts, row };

    StandingBlock(DevicesModel& model, std::function<void()> openDevices, std::function<void()> openKit, Part part,
                  QWidget* parent = nullptr)
        : QWidget(parent), m_model(&model), m_openDevices(std::move(openDevices)), m_openKit(std::move(openKit)),
          m_part(part)
    {
        setObjectName(QStringLiteral("standingBlock"));
    }

    DevicesModel& model() const { return *m_model; }
    Part part() const { return m_part; }
    void openDevices() const { m_openDevices(); }
    void openKit() const { m_openKit(); }

private:
    DevicesModel* m_model;
    std::function<void()> m_openDevices;
    std::function<void()> m_openKit;
    Part m_part;
};

} // namespace velmora::app

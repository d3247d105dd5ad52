#pragma once

#include <QTimeZone>
#include <QWidget>

#include "VelmoraVault/Portable/PortableValues.h"

#include <functional>
#include <optional>

namespace velmora::app {

class GoButton;

// Shown when this Mac was removed from its mark's device list. Only its two
// actions are part of this build: erasing what this Mac still holds, and
// adding it again.
class RemovedView : public QWidget {
    Q_OBJECT
public:
    RemovedView(std::optional<QString> by, Date on, QTimeZone zone, std::function<void()> erase,
                std::function<void()> addAgain, QWidget* parent = nullptr);

    const std::optional<QString>& by() const { return m_by; }
    Date on() const { return m_on; }
    // "eraseButton" and "addAgainButton".
    GoButton* eraseButton() const { return m_erase; }
    GoButton* addAgainButton() const { return m_addAgain; }

private:
    std::optional<QString> m_by;
    Date m_on;
    QTimeZone m_zone;
    GoButton* m_erase;
    GoButton* m_addAgain;
};

} // namespace velmora::app

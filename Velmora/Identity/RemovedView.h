#pragma once

#include <QTimeZone>
#include <QWidget>

#include "VelmoraVault/Portable/PortableValues.h"

#include <functional>
#include <optional>

namespace velmora::app {

class GoButton;
class Lede;

// Shown when this Mac was removed from its mark's device list: what that
// means, when and by which device, and the two ways on, erasing what this Mac
// still holds or adding it again. The actions are the caller's.
class RemovedView : public QWidget {
    Q_OBJECT
public:
    RemovedView(std::optional<QString> by, Date on, QTimeZone zone, std::function<void()> erase,
                std::function<void()> addAgain, QWidget* parent = nullptr);

    const std::optional<QString>& by() const { return m_by; }
    Date on() const { return m_on; }
    // The line inside the closed "Details".
    static QString detailLine(const std::optional<QString>& by, Date on, const QTimeZone& zone);
    // "eraseButton" and "addAgainButton".
    GoButton* eraseButton() const { return m_erase; }
    GoButton* addAgainButton() const { return m_addAgain; }
    Lede* lede() const { return m_lede; }

private:
    std::optional<QString> m_by;
    Date m_on;
    QTimeZone m_zone;
    Lede* m_lede;
    GoButton* m_erase;
    GoButton* m_addAgain;
};

// Shown when this Mac is still on the list but cannot sign for the mark, now
// or any more. Trying again is offered only where it can help.
class CannotSignView : public QWidget {
    Q_OBJECT
public:
    using Cause = CannotSignCause;

    CannotSignView(Cause cause, bool otherDevice, std::function<void()> retry, QWidget* parent = nullptr);

    Cause cause() const { return m_cause; }
    Lede* lede() const { return m_lede; }
    // None where trying again cannot help or no retry was given.
    GoButton* retryButton() const { return m_retry; }
    // The line inside the closed "Details"; none for the passing causes.
    static std::optional<QString> detailLine(Cause cause);

private:
    Cause m_cause;
    Lede* m_lede;
    GoButton* m_retry = nullptr;
};

} // namespace velmora::app

#pragma once

#include "VelmoraVault/Portable/PortableValues.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace velmora {
class PortableIdentity;
}

namespace velmora::app {

// The model behind the device screens, as far as the home window reads it:
// the last listing, its problem and the identity's alarm. Main thread only;
// the listing is read on a worker.
class DevicesModel : public QObject {
    Q_OBJECT
public:
    // `identity` must outlive the model.
    explicit DevicesModel(PortableIdentity& identity, QTimeZone zone = QTimeZone::systemTimeZone(),
                          QObject* parent = nullptr);

    const std::optional<DeviceListing>& listing() const { return m_listing; }
    const std::optional<QString>& problem() const { return m_problem; }
    const std::optional<PortableAlarm>& alarm() const { return m_alarm; }
    QTimeZone zone() const { return m_zone; }

    // Reads the listing: on success keeps it and clears the problem, on
    // failure keeps the failure's sentence as the problem; then copies the
    // identity's alarm. Never fails.
    QFuture<void> refresh();

signals:
    void listingChanged();
    void problemChanged();
    void alarmChanged();

private:
    void setListing(std::optional<DeviceListing> listing);
    void setProblem(std::optional<QString> problem);
    void setAlarm(std::optional<PortableAlarm> alarm);

    PortableIdentity* m_identity;
    QTimeZone m_zone;
    std::optional<DeviceListing> m_listing;
    std::optional<QString> m_problem;
    std::optional<PortableAlarm> m_alarm;
};

} // namespace velmora::app

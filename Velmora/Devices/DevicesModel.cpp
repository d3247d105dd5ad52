#include "Velmora/Devices/DevicesModel.h"

#include "VelmoraVault/Portable/PortableIdentity.h"

#include <QtConcurrent/QtConcurrentRun>

#include <variant>

namespace velmora::app {

namespace {
struct Read {
    std::variant<DeviceListing, std::string> outcome;
    std::optional<PortableAlarm> alarm;
};
} // namespace

DevicesModel::DevicesModel(PortableIdentity& identity, QTimeZone zone, QObject* parent)
    : QObject(parent), m_identity(&identity), m_zone(std::move(zone))
{
}

QFuture<void> DevicesModel::refresh()
{
    PortableIdentity* identity = m_identity;
    return QtConcurrent::run([identity] {
               Read read;
               try {
                   read.outcome = identity->listing();
               } catch (const std::exception& error) {
                   read.outcome = PortableUnavailable::sentence(error);
               }
               read.alarm = identity->alarm();
               return read;
           })
        .then(this, [this](const Read& read) {
            if (const auto* listing = std::get_if<DeviceListing>(&read.outcome)) {
                setListing(*listing);
                setProblem(std::nullopt);
            } else {
                setProblem(QString::fromStdString(std::get<std::string>(read.outcome)));
            }
            setAlarm(read.alarm);
        });
}

void DevicesModel::setListing(std::optional<DeviceListing> listing)
{
    if (listing == m_listing) return;
    m_listing = std::move(listing);
    emit listingChanged();
}

void DevicesModel::setProblem(std::optional<QString> problem)
{
    if (problem == m_problem) return;
    m_problem = std::move(problem);
    emit problemChanged();
}

void DevicesModel::setAlarm(std::optional<PortableAlarm> alarm)
{
    if (alarm == m_alarm) return;
    m_alarm = std::move(alarm);
    emit alarmChanged();
}

} // namespace velmora::app

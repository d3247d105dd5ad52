#include "Velmora/Devices/RadioReadings.h"

#include <QBluetoothDeviceInfo>
#include <QLowEnergyAdvertisingData>
#include <QUuid>

namespace velmora::app::RadioReadings {

QBluetoothUuid bluetoothUuid(const Uuid& uuid)
{
    const QByteArray bytes(reinterpret_cast<const char*>(uuid.bytes.data()), static_cast<qsizetype>(uuid.bytes.size()));
    return QBluetoothUuid(QUuid::fromRfc4122(bytes));
}

RadioState stateOf(const QBluetoothLocalDevice& local)
{
    if (!local.isValid()) return RadioState::unsupported;
    return local.hostMode() == QBluetoothLocalDevice::HostPoweredOff ? RadioState::poweredOff : RadioState::poweredOn;
}

RadioState stateAfter(QBluetoothDeviceDiscoveryAgent::Error error)
{
    switch (error) {
    case QBluetoothDeviceDiscoveryAgent::PoweredOffError:
        return RadioState::poweredOff;
    case QBluetoothDeviceDiscoveryAgent::MissingPermissionsError:
    case QBluetoothDeviceDiscoveryAgent::LocationServiceTurnedOffError:
        return RadioState::unauthorized;
    case QBluetoothDeviceDiscoveryAgent::NoError:
    case QBluetoothDeviceDiscoveryAgent::InputOutputError:
    case QBluetoothDeviceDiscoveryAgent::InvalidBluetoothAdapterError:
    case QBluetoothDeviceDiscoveryAgent::UnsupportedPlatformError:
    case QBluetoothDeviceDiscoveryAgent::UnsupportedDiscoveryMethod:
    case QBluetoothDeviceDiscoveryAgent::UnknownError:
        break;
    }
    // The scan has stopped and cannot go on: waiting out its time would
    // only delay the same answer.
    return RadioState::unsupported;
}

std::optional<RadioState> stateAfter(QLowEnergyController::Error error)
{
    switch (error) {
    case QLowEnergyController::InvalidBluetoothAdapterError:
        return RadioState::unsupported;
    case QLowEnergyController::MissingPermissionsError:
    case QLowEnergyController::AuthorizationError:
        return RadioState::unauthorized;
    default:
        return std::nullopt;
    }
}

std::optional<int> sightingSignal(const QBluetoothDeviceInfo& device, const QBluetoothUuid& service)
{
    if (!device.serviceUuids().contains(service)) return std::nullopt;
    // Qt leaves the strength at 0 (or 1) when the system gave none; a
    // received advertisement is never that strong, so a reading at or above
    // 0 dBm is no reading and must not count as nearby.
    const int rssi = device.rssi();
    return rssi < 0 ? rssi : Proximity::unavailableSignal;
}

QLowEnergyAdvertisingData advertisement(const QBluetoothUuid& service)
{
    QLowEnergyAdvertisingData data;
    data.setServices({service});
    return data;
}

} // namespace velmora::app::RadioReadings

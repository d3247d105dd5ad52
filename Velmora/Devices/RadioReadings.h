#pragma once

#include "VelmoraVault/Roster/Proximity.h"

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QLowEnergyController>

#include <optional>

QT_FORWARD_DECLARE_CLASS(QLowEnergyAdvertisingData)

// How the Qt radio reads what Qt Bluetooth tells it.
namespace velmora::app::RadioReadings {

QBluetoothUuid bluetoothUuid(const Uuid& uuid);

// The state of the local adapter: none usable is `unsupported`.
RadioState stateOf(const QBluetoothLocalDevice& local);

// The state a failed scan leaves: the radio cannot be used for it.
RadioState stateAfter(QBluetoothDeviceDiscoveryAgent::Error error);
// The state a failed advertisement reveals, when it reveals one.
std::optional<RadioState> stateAfter(QLowEnergyController::Error error);

// The signal strength of a sighting when `device` advertises `service`,
// Proximity::unavailableSignal when it came without a reading; nothing when
// the service is not among those advertised.
std::optional<int> sightingSignal(const QBluetoothDeviceInfo& device, const QBluetoothUuid& service);

// The advertisement: the one service UUID and nothing else.
QLowEnergyAdvertisingData advertisement(const QBluetoothUuid& service);

} // namespace velmora::app::RadioReadings

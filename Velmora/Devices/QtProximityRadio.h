#pragma once

#include "VelmoraVault/Roster/Proximity.h"

#include <memory>

namespace velmora::app {

// The desktop's Bluetooth LE radio for the proximity check, over Qt
// Bluetooth and the system's Bluetooth service. The peripheral advertises
// one service UUID and nothing else, without accepting connections; the
// central scans for LE advertisements and reports each sighting of the
// wanted service with its signal strength. Every report reaches the
// listener later on the main thread, never inside a call into the radio,
// and never once the listener or the manager has gone. Managers are made,
// used and dropped on the main thread.
class QtProximityRadio final : public ProximityRadio {
public:
    std::unique_ptr<RadioPeripheral> peripheral(std::weak_ptr<RadioListener> listener) override;
    std::unique_ptr<RadioCentral> central(std::weak_ptr<RadioListener> listener) override;
};

// The radio the pairing screens use.
std::unique_ptr<ProximityRadio> makeProximityRadio();

} // namespace velmora::app

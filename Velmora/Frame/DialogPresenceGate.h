#pragma once

#include "VelmoraVault/Platform/PresenceGate.h"

#include <QObject>

namespace velmora::app {

// Asks the person with a window-modal dialog over the sheet on top, or over
// the active window when no sheet is open. Keys sign on worker threads, so a
// question waits there while the main thread shows the dialog; a question
// asked on the main thread itself could never be answered and is refused as
// unavailable.
class DialogPresenceGate final : public PresenceGate {
public:
    PresenceAnswer ask(const PresenceRequest& request) override;
};

} // namespace velmora::app

#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace velmora::app {

// Hands an address (a web page, a new e-mail) to whatever this desktop opens
// such addresses with. `unopened` runs later, on the main thread, when
// nothing here could open it: no opener was found, or the opener said it
// failed. An opener that is still running (a browser it started in the
// foreground) has opened it, and is left running when the application ends.
using AddressOpener = std::function<void(const QUrl& address, std::function<void()> unopened)>;

// This desktop's opener, "xdg-open" found on PATH.
AddressOpener desktopAddressOpener();
// The same with another program, named or given by its whole path.
AddressOpener addressOpenerWith(const QString& program);

} // namespace velmora::app

/*
 * Creates the shared command object on first use and never deletes it; a new value is stored
 * before its signal goes out, so listeners read the fresh one.
 */
#include "Velmora/Shell/MacCommands.h"

namespace velmora::app {

MacCommands& MacCommands::shared()
{
    static MacCommands* commands = new MacCommands();
    return *commands;
}

void MacCommands::setRoute(std::optional<Route> route)
{
    if (route == m_route) {
        return;
    }
    m_route = route;
    emit routeChanged();
}

void MacCommands::setOpenFile(std::optional<QUrl> file)
{
    if (file == m_openFile) {
        return;
    }
    m_openFile = std::move(file);
    emit openFileChanged();
}

} // namespace velmora::app

#pragma once

#include <QObject>
#include <QUrl>

#include <optional>

namespace velmora::app {

// The one shared command object through which menu commands and files opened
// from outside reach the home window. The application only sets a request;
// the home window carries it out and clears it, which is what lets the same
// command work again. Main thread only.
class MacCommands : public QObject {
    Q_OBJECT
public:
    enum class Route { signDocument, devices, signed_, how, present, scan, inbox, asks, items, escrow, askSomeone };
    Q_ENUM(Route)

    static MacCommands& shared();

    std::optional<Route> route() const { return m_route; }
    std::optional<QUrl> openFile() const { return m_openFile; }
    // Equal values are stored silently; a change notifies once.
    void setRoute(std::optional<Route> route);
    void setOpenFile(std::optional<QUrl> file);

signals:
    void routeChanged();
    void openFileChanged();

private:
    MacCommands() = default;
    std::optional<Route> m_route;
    std::optional<QUrl> m_openFile;
};

} // namespace velmora::app

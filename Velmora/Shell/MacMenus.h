#pragma once

class QMenuBar;

namespace velmora::app {

class MacCommands;
class Updater;

// Adds the application's menus to a menu bar: updates and quitting, signing
// a document, the "Mark" menu and the help sheet. Quitting closes the bar's
// window. Every command only sets a request on
// `commands` (or starts an update check); Ctrl stands for Command and the
// shortcuts work wherever focus is in the application.
void installMacMenus(QMenuBar& bar, MacCommands& commands, Updater& updater);

} // namespace velmora::app

#pragma once

class QLayout;

namespace velmora::app {

// Empties a layout that is about to be filled anew: its widgets leave the
// window at once (so a search by name finds only their successors) and are
// deleted once the event that asked for the change is over.
void clearLayout(QLayout* layout);

} // namespace velmora::app

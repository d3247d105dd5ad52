#pragma once

class QLayout;
class QWidget;

namespace velmora::app {

// Empties a layout that is about to be filled anew: its widgets leave the
// window at once (so a search by name finds only their successors) and are
// deleted once the event that asked for the change is over.
void clearLayout(QLayout* layout);

// Lays out a part of a shown window now, rather than over the next few
// passes of the event loop: widgets just put into its layouts appear at once,
// and every widget from the part up to its window takes the new sizes. A
// paint or a grab in between would otherwise see the part half built, and
// which half depends on the order the queued events come in.
void layOutNow(QWidget* part);

} // namespace velmora::app

#pragma once

namespace velmora::app {

// Held by the requests model as its `activities`; the desktop has no live
// activities, so it has no fields and does nothing.
class RequestActivities {};

} // namespace velmora::app

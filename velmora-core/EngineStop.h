#pragma once

#include <string>

namespace velmora::engine {

// Stops the engine on a programming error (a guard that no argument reaching
// the C entry points can trip): writes the message to standard error and
// aborts. Failures of input data are values, never this.
[[noreturn]] void engine_stop(const std::string& message);

} // namespace velmora::engine

/*
 * Prints a message to standard error and aborts, flushing first because abort may not.
 */
#include "velmora-core/EngineStop.h"

#include <cstdio>
#include <cstdlib>

namespace velmora::engine {

void engine_stop(const std::string& message)
{
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace velmora::engine

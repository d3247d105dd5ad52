#pragma once

#include "VelmoraVault/Platform/Defaults.h"

#include <memory>

namespace velmora {

// The defaults suite that the application and its notification helpers share:
// the notice stores, the holder's mark and the push service's own keys.
inline constexpr const char* appGroupSuite = "group.com.corvane.velmora.wallet";

// The shared suite, as a file suite in the usual settings folder.
std::shared_ptr<Defaults> openAppGroup();

} // namespace velmora

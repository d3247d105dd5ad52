/*
 * Each call makes a new object; what callers share is the stored suite.
 */
#include "VelmoraVault/Notices/AppGroup.h"

namespace velmora {

std::shared_ptr<Defaults> openAppGroup() { return std::make_shared<FileDefaults>(appGroupSuite); }

} // namespace velmora

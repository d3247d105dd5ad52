#include "VelmoraVault/Portable/PortableUnavailable.h"

namespace velmora {

PortableUnavailable PortableUnavailable::refused(std::string sentence)
{
    return PortableUnavailable(Case::refused, std::move(sentence));
}

PortableUnavailable PortableUnavailable::notInThisBuild()
{
    return PortableUnavailable(Case::notInThisBuild, notInThisBuildSentence);
}

std::string PortableUnavailable::sentence(const std::exception& error)
{
    return error.what();
}

} // namespace velmora

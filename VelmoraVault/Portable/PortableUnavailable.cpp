#include "VelmoraVault/Portable/PortableUnavailable.h"

#include "VelmoraVault/Directory/FailureWords.h"

namespace velmora {

PortableUnavailable PortableUnavailable::refused(std::string sentence)
{
    return PortableUnavailable(Case::refused, std::move(sentence));
}

PortableUnavailable PortableUnavailable::notInThisBuild()
{
    return PortableUnavailable(Case::notInThisBuild, notInThisBuildSentence);
}

PortableUnavailable PortableUnavailable::markNotMade()
{
    return PortableUnavailable(Case::markNotMade, markNotMadeSentence);
}

std::string PortableUnavailable::sentence(const std::exception& error)
{
    // This type's sentences, and the shared words for a directory that did
    // not answer or whose answer does not read.
    return FailureWords::sentence(error);
}

} // namespace velmora

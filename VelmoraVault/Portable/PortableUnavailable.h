#pragma once

#include "VelmoraVault/Support/Error.h"

#include <exception>
#include <string>

namespace velmora {

// The portable identity's own failure: a refusal with the sentence the person
// reads, or an operation this build does not carry.
class PortableUnavailable : public Error {
public:
    enum class Case { refused, notInThisBuild, markNotMade };

    static constexpr const char* notInThisBuildSentence =
        "This build of Velmora cannot manage devices yet. Nothing was changed.";
    // A registration the directory did not answer, once the directory has
    // been asked and could not say: the mark may be made, so it stands alone,
    // never after words that say it was not.
    static constexpr const char* unsettledMarkSentence =
        "The directory did not say whether it registered your mark, so this Mac keeps its key. Try again to "
        "finish.";

    // A mark whose registration never answered, found later not held by the
    // directory: its key was deleted here, so the mark this Mac showed is
    // gone. Said until a mark is made or joined, after "Your mark was not
    // made" as every failure of a mark's making is.
    static constexpr const char* markNotMadeSentence =
        "The directory does not hold it, so this Mac deleted its key.";

    static PortableUnavailable refused(std::string sentence);
    static PortableUnavailable notInThisBuild();
    static PortableUnavailable markNotMade();

    Case kind() const noexcept { return m_case; }

    // The sentence a screen shows for any failure: the carried or fixed
    // sentence of this type, the shared words for a directory that did not
    // answer or whose answer does not read, and the plain description of any
    // other.
    static std::string sentence(const std::exception& error);

    friend bool operator==(const PortableUnavailable& a, const PortableUnavailable& b)
    {
        return a.m_case == b.m_case && a.Error::sentence() == b.Error::sentence();
    }

private:
    PortableUnavailable(Case kind, std::string sentence) : Error(std::move(sentence)), m_case(kind) {}
    Case m_case;
};

} // namespace velmora

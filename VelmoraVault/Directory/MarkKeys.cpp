/*
 * Holds the locator format test and the named constructors for MarkKeys::Failure, each pairing a
 * kind and a raw detail text with the sentence a person reads.
 */
#include "VelmoraVault/Directory/MarkKeys.h"

#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Support/Hex.h"

namespace velmora {

bool MarkKeys::isLocator(std::string_view text)
{
    return text.size() == 16 && isLowerHex(text);
}

MarkKeys::Failure::Failure(Kind kind, std::string text, std::string sentence)
    : Error(std::move(sentence)), m_kind(kind), m_text(std::move(text))
{
}

MarkKeys::Failure MarkKeys::Failure::unreadable(std::string text)
{
    // Built before text is moved into the failure, because the sentence quotes it.
    std::string sentence = "the directory's record of that mark is not readable: " + text;
    return Failure(Kind::unreadable, std::move(text), std::move(sentence));
}

MarkKeys::Failure MarkKeys::Failure::rosterDoesNotVerify(std::string description)
{
    // The verifier's code names a rule; the person reads what is wrong.
    std::string sentence = "that mark's roster does not verify: ";
    // The raw description stays in text() while the sentence gets the readable words. Equality
    // compares kind and text, so rewording a sentence does not change which failures are equal.
    sentence += FailureWords::rosterRuleWords(description);
    return Failure(Kind::rosterDoesNotVerify, std::move(description), std::move(sentence));
}

MarkKeys::Failure MarkKeys::Failure::keyDoesNotDerive()
{
    return Failure(Kind::keyDoesNotDerive, {}, "the key the directory gives for that mark does not derive the mark");
}

MarkKeys::Failure MarkKeys::Failure::noKey()
{
    return Failure(Kind::noKey, {}, "the directory gives no key for that mark");
}

} // namespace velmora

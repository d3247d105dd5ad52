/*
 * Builds the bytes to be signed for an ask's answers and returns them with their tag and the exact
 * answers they were made from. formV1 passes the answers through, while formV2 rewrites a copy
 * first. Answers changed afterwards would no longer match the bytes.
 */
#include "VelmoraVault/Asks/ConfirmAnswer.h"

#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/SigningBytes.h"

namespace velmora::ConfirmAnswer {

using Canonical::ClaimAnswer;
using Canonical::ClaimMode;

std::string presenceWord(std::optional<PresencePolicy> presence)
{
    if (!presence) return {};
    // With no default case, compilers can warn when a policy is added; a value outside the
    // enumeration falls through to the empty text.
    switch (*presence) {
    case PresencePolicy::biometryCurrentSet:
    case PresencePolicy::userPresence:
    case PresencePolicy::watchWrist:
    case PresencePolicy::none: return std::string(rawValue(*presence));
    }
    return {};
}

Form formV1(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
            const std::vector<ClaimAnswer>& answers)
{
    return Form{Canonical::attestationV1Bytes(bindingID, locator, signedAt, answers),
                std::string(Canonical::attestationV1Tag), answers};
}

Form formV2(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
            const std::vector<ClaimAnswer>& answers, std::string_view askHash, std::optional<PresencePolicy> presence,
            const std::set<std::string, std::less<>>& payKeys)
{
    const std::string word = presenceWord(presence);
    std::vector<ClaimAnswer> rewritten = answers;
    for (auto& answer : rewritten) {
        if (answer.mode == ClaimMode::confirm) {
            answer.askHash = std::string(askHash);
            answer.presence = word;
            // Assigned either way, so a flag already set on the incoming answer does not survive.
            answer.payment = payKeys.count(answer.key) != 0;
        } else {
            // Only a confirmation is bound to the ask and the moment of signing.
            answer.askHash.reset();
            answer.presence.reset();
            answer.payment = false;
        }
    }
    // Needs the rewritten answers intact, so it must run before they are moved into the form.
    Bytes bytes = Canonical::attestationV2Bytes(bindingID, locator, signedAt, rewritten);
    return Form{std::move(bytes), std::string(Canonical::attestationV2Tag), std::move(rewritten)};
}

} // namespace velmora::ConfirmAnswer

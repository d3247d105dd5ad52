#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Support/Bytes.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The two signed forms of an answer to an ask: the first for asks without a
// confirmation, the second for asks that hold one, where each confirmation
// also carries the ask's hash, how the person was present when signing and
// whether it approved a payment.
namespace velmora::ConfirmAnswer {

struct Form {
    // What the identity key signs.
    Bytes bytes;
    // The tag at the head of the bytes; the answer sent carries it.
    std::string domain;
    // The answers as they went into the bytes, in the order given.
    std::vector<Canonical::ClaimAnswer> claims;

    friend bool operator==(const Form&, const Form&) = default;
};

// The word a confirmation carries for the presence policy of the signing
// key; the empty text for no policy or an unknown one.
std::string presenceWord(std::optional<PresencePolicy> presence);

// The answers unchanged under the first form's tag. Never fails.
Form formV1(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
            const std::vector<Canonical::ClaimAnswer>& answers);

// Confirmations get the ask hash, the presence word and, when their key is
// among `payKeys`, the payment flag; every other answer loses all three.
// Throws the attestation builder's Canonical::PayFormError unchanged when a
// row does not fit the form.
Form formV2(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
            const std::vector<Canonical::ClaimAnswer>& answers, std::string_view askHash,
            std::optional<PresencePolicy> presence, const std::set<std::string, std::less<>>& payKeys);

} // namespace velmora::ConfirmAnswer

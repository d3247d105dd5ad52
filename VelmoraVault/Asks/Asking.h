#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rule book of an ask while its asker composes it: the limits, the
// vocabulary of claim keys offered, the ways each key may be asked, the first
// problem of a draft as one sentence, and the bytes and body of a finished one.
// Everything here is pure and may be called from any thread.
namespace velmora::Asking {

// The limits of one ask. Texts are counted in user-perceived characters.
struct Limit {
    static constexpr std::size_t claims = 32;
    static constexpr std::size_t name = 120;
    static constexpr std::size_t purpose = 400;
    static constexpr std::size_t reason = 400;
    static constexpr std::size_t expect = 200;
    static constexpr std::int64_t ttlHoursMin = 1;
    static constexpr std::int64_t ttlHoursMax = 720;
};

inline constexpr std::string_view defaultRequester = "Someone";
inline constexpr std::string_view defaultPurpose = "They did not say why.";
inline constexpr std::int64_t defaultTTLHours = 72;

struct TTLChoice {
    std::int64_t hours;
    std::string_view words;
};
inline constexpr std::array<TTLChoice, 4> ttlChoices{
    {{24, "a day"}, {72, "three days"}, {168, "a week"}, {720, "a month"}}};

// The keys offered first, then the further ones, in the order shown.
const std::vector<std::string>& suggestedKeys();
const std::vector<std::string>& moreKeys();

// One name, or a name, a colon and a non-empty argument; the name starts with
// a lower-case ASCII letter, and both use only a-z, 0-9, "_" and ".".
bool isClaimKey(std::string_view key);

// The modes a key may be asked in, by its prefix. No key allows confirm.
std::vector<Canonical::ClaimMode> modes(std::string_view key);

struct Draft {
    std::string requesterLocator;
    // Empty when the ask is not addressed to a particular mark.
    std::string subjectLocator;
    std::string requester;
    std::string purpose;
    std::int64_t ttlHours = defaultTTLHours;
    std::vector<Canonical::ClaimRequest> claims;

    // The requester and purpose trimmed of white space and line breaks, or
    // the default words when nothing is left.
    std::string trimmedRequester() const;
    std::string trimmedPurpose() const;
    // The claims in draft order with reason and expect trimmed, and absent
    // when nothing is left of them.
    std::vector<Canonical::ClaimRequest> trimmedClaims() const;

    // The first broken rule as the sentence the screens show; none when the
    // draft may be signed and sent.
    std::optional<std::string> problem() const;
    // How many claims ask for the value itself.
    std::size_t disclosureCount() const;

    // The canonical bytes the asker signs. The lifetime is not among them.
    Bytes statement(std::string_view signedAt) const;
    // The request body to post, with the signature as unpadded base64url and
    // the same time text that went into the statement.
    nlohmann::json json(std::string_view signedAt, const Bytes& signature) const;

    // Texts compare as the platform's strings do: canonically equivalent
    // texts are equal.
    friend bool operator==(const Draft& a, const Draft& b);
    std::size_t hashValue() const;
};

// The paragraph for the strongest tier among the answers of a returned ask.
std::string_view tierWording(const std::vector<Canonical::ClaimTier>& tiers);
// A short phrase for one tier.
std::string_view tierPhrase(Canonical::ClaimTier tier);

} // namespace velmora::Asking

template <>
struct std::hash<velmora::Asking::Draft> {
    std::size_t operator()(const velmora::Asking::Draft& d) const { return d.hashValue(); }
};

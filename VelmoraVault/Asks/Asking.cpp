/*
 * Checks a draft ask and turns it into the bytes to be signed and the JSON body to be posted.
 * problem() comes first, then statement() for the bytes, then json() with the signature over them
 * and the same time text. Both outputs read the draft through the same trimming methods, so signed
 * and posted texts agree, while the draft keeps its input as typed. The key lists and tier
 * wordings are fixed tables that depend on no draft.
 */
#include "VelmoraVault/Asks/Asking.h"

#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace velmora::Asking {

using Canonical::ClaimMode;
using Canonical::ClaimRequest;
using Canonical::ClaimTier;

namespace {

// Whether the text has more than `limit` user-perceived characters. Stops
// counting past the limit, so a megabyte of text costs no more than the limit.
bool longerThan(std::string_view text, std::size_t limit)
{
    // A cut shortens the text, so equal sizes mean nothing was cut: with a limit of 120, a name of
    // exactly 120 characters passes and one of 121 does not.
    return graphemePrefix(text, limit).size() < text.size();
}

// The fallback is returned as it stands, without trimming. With "Someone" as the fallback, " Ann "
// gives "Ann" and a text of three blanks gives "Someone".
std::string trimmedOr(std::string_view text, std::string_view fallback)
{
    const std::string_view trimmed = trimmedWhiteSpace(text);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

// An absent text and a blank one both come out absent, so the signed bytes and the JSON body
// cannot disagree over an empty reason.
std::optional<std::string> trimmedOrAbsent(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    const std::string_view trimmed = trimmedWhiteSpace(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

bool isKeyCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'; }

} // namespace

const std::vector<std::string>& suggestedKeys()
{
    static const std::vector<std::string> keys{
        "age_over:18",         "age_over:21",         "field:legal_name",         "field:date_of_birth",
        "field:address",       "field:nationality",   "holds:photo_id",           "current:drivers_licence",
        "current:right_to_work", "current:insurance", "current:background_check",
    };
    return keys;
}

const std::vector<std::string>& moreKeys()
{
    static const std::vector<std::string> keys{
        "current:cpr",           "current:first_aid",         "current:bar_admission", "current:medical_licence",
        "current:teaching_licence", "current:security_licence", "current:part_107",    "current:gas_safe",
        "current:cdl",           "current:food_hygiene",      "holds:tax_id",          "holds:trade_certificate",
        "field:employer",
    };
    return keys;
}

bool isClaimKey(std::string_view key)
{
    const std::size_t colon = key.find(':');
    const std::string_view name = key.substr(0, colon);
    // The empty test has to come first, because front() on an empty view is undefined; it also
    // refuses ":18".
    if (name.empty() || name.front() < 'a' || name.front() > 'z') return false;
    if (!std::all_of(name.begin(), name.end(), isKeyCharacter)) return false;
    if (colon == std::string_view::npos) return true;
    const std::string_view argument = key.substr(colon + 1);
    return !argument.empty() && std::all_of(argument.begin(), argument.end(), isKeyCharacter);
}

std::vector<ClaimMode> modes(std::string_view key)
{
    if (key.starts_with("document:") || key.starts_with("holds:") || key.starts_with("age_over:"))
        return {ClaimMode::predicate};
    if (key.starts_with("field:")) return {ClaimMode::disclose, ClaimMode::predicate};
    // Keys with none of the prefixes above end here: those starting with "current:" as well as
    // single names without a colon.
    return {ClaimMode::predicate, ClaimMode::disclose, ClaimMode::attested};
}

std::string Draft::trimmedRequester() const { return trimmedOr(requester, defaultRequester); }

std::string Draft::trimmedPurpose() const { return trimmedOr(purpose, defaultPurpose); }

std::vector<ClaimRequest> Draft::trimmedClaims() const
{
    std::vector<ClaimRequest> out = claims;
    for (auto& claim : out) {
        claim.reason = trimmedOrAbsent(claim.reason);
        claim.expect = trimmedOrAbsent(claim.expect);
    }
    return out;
}

// The checks go from the whole draft to the single claims and stop at the first failure, so at
// most 32 claims reach the loops. Name and purpose are measured after trimming and defaulting, so
// a blank name is measured as "Someone" and passes.
std::optional<std::string> Draft::problem() const
{
    if (claims.empty()) return "Nothing has been asked yet.";
    if (claims.size() > Limit::claims) return "At most " + std::to_string(Limit::claims) + " questions in one ask.";
    if (longerThan(trimmedRequester(), Limit::name))
        return "The name is too long: " + std::to_string(Limit::name) + " characters at most.";
    if (longerThan(trimmedPurpose(), Limit::purpose))
        return "The purpose is too long: " + std::to_string(Limit::purpose) + " characters at most.";
    if (ttlHours < Limit::ttlHoursMin || ttlHours > Limit::ttlHoursMax)
        return "An ask lasts between an hour and a month.";
    if (Canonical::sameText(requesterLocator, subjectLocator)) return "You cannot ask your own mark.";
    for (const auto& claim : claims) {
        if (!isClaimKey(claim.key)) return "\"" + claim.key + "\" is not a claim key.";
        const auto allowed = modes(claim.key);
        if (std::find(allowed.begin(), allowed.end(), claim.mode) == allowed.end())
            return claim.key + " cannot be asked that way.";
        // Reasons and expectations are measured as entered, before trimming.
        if (claim.reason && longerThan(*claim.reason, Limit::reason)) return "The reason for " + claim.key + " is too long.";
        if (claim.expect && longerThan(*claim.expect, Limit::expect))
            return "What you expect for " + claim.key + " is too long.";
    }
    // Every key is ASCII by now, so byte equality is text equality.
    std::set<std::string_view> seen;
    // The views point into claims, which this const method leaves unchanged. The mode plays no
    // part: "field:address" asked once as disclose and once as predicate is still a duplicate.
    for (const auto& claim : claims)
        if (!seen.insert(claim.key).second) return "The same thing is asked twice.";
    return std::nullopt;
}

std::size_t Draft::disclosureCount() const
{
    return static_cast<std::size_t>(
        std::count_if(claims.begin(), claims.end(), [](const ClaimRequest& c) { return c.mode == ClaimMode::disclose; }));
}

// The time text is taken as given and must be passed unchanged to json(), or the posted signed_at
// will not match the signed bytes.
Bytes Draft::statement(std::string_view signedAt) const
{
    // A draft never carries a callback address; the slot stays empty.
    return Canonical::requestBytes(requesterLocator, subjectLocator, trimmedRequester(), trimmedPurpose(), signedAt,
                                   std::nullopt, trimmedClaims());
}

nlohmann::json Draft::json(std::string_view signedAt, const Bytes& signature) const
{
    // Starting from an explicit array keeps "claims" a list even for a draft without claims; a
    // default json value would stay null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& claim : trimmedClaims()) {
        nlohmann::json entry{{"key", claim.key}, {"mode", Canonical::rawValue(claim.mode)}};
        if (claim.reason) entry["reason"] = *claim.reason;
        if (claim.expect) entry["expect"] = *claim.expect;
        list.push_back(std::move(entry));
    }
    return nlohmann::json{
        {"requester", trimmedRequester()},
        {"purpose", trimmedPurpose()},
        {"claims", std::move(list)},
        {"ttl_hours", ttlHours},
        {"requester_locator", requesterLocator},
        {"subject_locator", subjectLocator},
        {"initiated_via", "signature_scan"},
        {"signature", base64URLString(signature)},
        {"signed_at", std::string(signedAt)},
    };
}

// Texts are compared as entered, not trimmed, so "Ann" and "Ann " are different drafts although
// both are signed as "Ann". The claims must also stand in the same order.
bool operator==(const Draft& a, const Draft& b)
{
    using Canonical::sameText;
    return sameText(a.requesterLocator, b.requesterLocator) && sameText(a.subjectLocator, b.subjectLocator) &&
           sameText(a.requester, b.requester) && sameText(a.purpose, b.purpose) && a.ttlHours == b.ttlHours &&
           a.claims == b.claims;
}

// Equal drafts must hash alike, so whatever is mixed in here has to be compared by operator== as
// well.
std::size_t Draft::hashValue() const
{
    Canonical::Hasher h;
    h.text(requesterLocator).text(subjectLocator).text(requester).text(purpose).integer(ttlHours);
    h.add(claims.size());
    for (const auto& claim : claims) h.add(claim.hashValue());
    return h.value();
}

// The tests run from the strongest tier to the weakest and the first hit wins: selfAsserted
// together with peerAttested gives the peer wording. An empty list falls through to the last
// paragraph, just like one holding only selfAsserted.
std::string_view tierWording(const std::vector<ClaimTier>& tiers)
{
    const auto has = [&](ClaimTier tier) { return std::find(tiers.begin(), tiers.end(), tier) != tiers.end(); };
    if (has(ClaimTier::chipVerified))
        return "Some of this was read from a document's chip, with the issuing country's signature checked on their "
               "phone. That is the strongest answer this system gives.";
    if (has(ClaimTier::issuerAttested)) return "Some of this was confirmed by the body that issued it.";
    if (has(ClaimTier::walletVerified)) return "Some of this was confirmed by Apple Wallet against a document it verified.";
    if (has(ClaimTier::peerAttested))
        return "Somebody else has put their name to some of this. Not the issuer confirming it, and more than a claim "
               "standing on its own.";
    if (has(ClaimTier::selfCaptured))
        return "Read off their own documents. That is stronger than typing, and it is still not an issuer confirming "
               "the document is genuine.";
    return "All of this is their own word, tied to an identity that travels and cannot be borrowed. Nobody else has "
           "vouched for it.";
}

std::string_view tierPhrase(ClaimTier tier)
{
    switch (tier) {
    case ClaimTier::selfAsserted: return "their own word";
    case ClaimTier::selfCaptured: return "read off their document";
    case ClaimTier::peerAttested: return "vouched for by somebody else";
    case ClaimTier::walletVerified: return "confirmed by Apple Wallet";
    case ClaimTier::issuerAttested: return "confirmed by the issuer";
    case ClaimTier::chipVerified: return "read from the chip";
    }
    // The switch has no default, so a compiler can warn when a new tier lacks a phrase; this
    // return covers a value outside the enumerators.
    return "their own word";
}

} // namespace velmora::Asking

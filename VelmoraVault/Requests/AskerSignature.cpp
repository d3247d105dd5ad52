/*
 * Rebuilds the statement an asker signed from the fields of the received ask, then judges the
 * signature over it or hashes it. claimRequest converts each claim, signedStatement assembles the
 * bytes, and both checkSignature and askHash work from those same bytes, so a change to the
 * rebuilding alters verdicts and hashes together.
 */
#include "VelmoraVault/Requests/AskerSignature.h"

#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"

namespace velmora::Requests {

namespace {

// Matches are exact and case-sensitive, so "Confirm" gives none; kindCheck turns that none into a
// verdict.
std::optional<Canonical::ClaimMode> knownMode(const std::string& mode)
{
    if (mode == "predicate") return Canonical::ClaimMode::predicate;
    if (mode == "disclose") return Canonical::ClaimMode::disclose;
    if (mode == "attested") return Canonical::ClaimMode::attested;
    if (mode == "confirm") return Canonical::ClaimMode::confirm;
    return std::nullopt;
}

} // namespace

Canonical::ClaimRequest claimRequest(const Claim& claim)
{
    Canonical::ClaimRequest request;
    request.key = claim.key;
    request.mode = knownMode(claim.mode).value_or(Canonical::ClaimMode::predicate);
    request.reason = claim.reason;
    request.expect = claim.expect;
    request.words = claim.words;
    request.code = claim.code;
    request.expiresAt = claim.expires_at;
    request.money = claim.money;
    return request;
}

std::optional<AskerCheck> kindCheck(const Ask& ask)
{
    for (const Claim& claim : ask.claims) {
        if (knownMode(claim.mode)) continue;
        return AskerCheck::couldNotCheck("this version of Velmora does not know a question of the kind \"" + claim.mode
                                         + "\" yet, so it cannot rebuild what was signed. Update Velmora, or answer "
                                           "on your iPhone");
    }
    return std::nullopt;
}

std::optional<std::pair<std::string, Bytes>> signedStatement(const Ask& ask)
{
    if (!ask.requester_locator || !ask.requester_signed_at) return std::nullopt;
    std::vector<Canonical::ClaimRequest> claims;
    for (const Claim& claim : ask.claims) claims.push_back(claimRequest(claim));
    return std::make_pair(*ask.requester_locator,
                          Canonical::requestBytes(*ask.requester_locator, ask.subject_locator, ask.requester,
                                                  ask.purpose, *ask.requester_signed_at, ask.callback_url,
                                                  std::move(claims)));
}

AskerCheck checkSignature(const Ask& ask, const std::vector<Bytes>& keys)
{
    // This has to come first: claimRequest would turn an unknown mode into a predicate, the
    // rebuilt bytes would differ from the signed ones, and a genuine ask would be reported as
    // forged instead of uncheckable.
    if (auto verdict = kindCheck(ask)) return *verdict;
    if (!ask.requester_signature) return AskerCheck::unsignedAsk();
    const auto statement = signedStatement(ask);
    // A signature without a requester locator or signing time counts as unsigned, since there is
    // no statement to hold it against.
    if (!statement) return AskerCheck::unsignedAsk();
    const auto signature = base64URLDecodedLenient(*ask.requester_signature);
    if (!signature) return AskerCheck::forged("the signature is not readable");
    // One matching key is enough; an empty key list falls through to forged.
    for (const Bytes& key : keys)
        if (IdentityKey::verify(*signature, statement->second, key)) return AskerCheck::verified(statement->first);
    return AskerCheck::forged("it does not verify against any device that mark authorizes");
}

std::optional<std::string> askHash(const Ask& ask)
{
    if (!ask.requester_signature) return std::nullopt;
    const auto statement = signedStatement(ask);
    if (!statement) return std::nullopt;
    return Canonical::sha256Hex(statement->second);
}

} // namespace velmora::Requests

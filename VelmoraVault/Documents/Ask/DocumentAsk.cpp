/*
 * Builds the unsigned parts of a document question, then packs them once the caller has signed.
 * Control runs draft, then notice, then noticeBody, and nothing is kept between the calls. The
 * caller must pass the same draft and signing time throughout, because the notice carries a hash
 * of the statement made from both.
 */
#include "VelmoraVault/Documents/Ask/DocumentAsk.h"

#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

namespace velmora::DocumentAsk {

Asking::Draft draft(std::string_view requesterLocator, std::string_view subjectLocator, std::string_view code,
                    std::string_view requesterName, std::int64_t ttlHours)
{
    // The lowercased code goes into both the claim key and the purpose, so codes differing only in
    // case ask the same question.
    const std::string lower = lowercased(code);
    const std::string_view trimmed = trimmedWhiteSpace(requesterName, true);

    Canonical::ClaimRequest document;
    document.key = std::string(kDocumentClaimPrefix) + lower;
    document.mode = Canonical::ClaimMode::predicate;
    Canonical::ClaimRequest legalName;
    legalName.key = "field:legal_name";
    legalName.mode = Canonical::ClaimMode::disclose;
    legalName.reason = "Only if you choose to send it";

    Asking::Draft d;
    d.requesterLocator = std::string(requesterLocator);
    d.subjectLocator = std::string(subjectLocator);
    d.requester = trimmed.empty() ? std::string(anonymousRequester) : std::string(trimmed);
    d.purpose = "Did you sign document " + groupedDocumentCode(lower) + "?";
    d.ttlHours = ttlHours;
    // The document claim stays first: callers take claims[0] as the question and claims[1] as the
    // name.
    d.claims = {std::move(document), std::move(legalName)};
    return d;
}

AskNoticeFields notice(const Asking::Draft& draft, std::string_view signedAt)
{
    const std::int64_t ms = Canonical::parseTime(signedAt);
    // Whole seconds: the fraction of the signing time is dropped.
    const Date expires = Date::fromMillis(ms).adding(static_cast<double>(draft.ttlHours) * 3600);
    AskNoticeFields n;
    n.kind = "ask";
    n.askerLocator = draft.requesterLocator;
    n.subjectLocator = draft.subjectLocator;
    // Hashing the statement ties the notice to this exact ask; a different signedAt text, even for
    // the same second, changes the hash.
    n.contentHash = base64URLString(sha256(draft.statement(signedAt)));
    n.signedAt = std::string(signedAt);
    n.expiresAt = isoSecondsString(expires);
    return n;
}

nlohmann::json noticeBody(const Asking::Draft& draft, std::string_view signedAt, const Bytes& requestSignature,
                          const AskNoticeFields& notice, const Bytes& noticeSignature)
{
    // Nothing here compares the notice or either signature with the draft, so mismatched arguments
    // still produce a body.
    nlohmann::json body = draft.json(signedAt, requestSignature);
    body["notice"] = notice.toJSON();
    body["notice_signature"] = base64URLString(noticeSignature);
    return body;
}

} // namespace velmora::DocumentAsk

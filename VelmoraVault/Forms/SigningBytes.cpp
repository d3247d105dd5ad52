/*
 * Builds the exact bytes that stand for each kind of statement, most of them for signing. Each
 * builder lays its fields out in a fixed order, and tagged() puts the domain tag in front and
 * hands the list to the canonical writer. Numbers become decimal text, flags become "1" or "0",
 * and nested lists are sorted so that the caller's order has no effect. The position and spelling
 * of every item are part of the form, so moving one or changing how it is written gives different
 * bytes. Nothing is kept between calls. attestationV2Bytes is the one builder that checks its
 * input and throws.
 */
#include "VelmoraVault/Forms/SigningBytes.h"

#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>

namespace velmora::Canonical {
namespace {

std::string dec(std::int64_t value) { return std::to_string(value); }

// Applied to offer and entry identifiers, so that upper-case and lower-case spellings of one
// identifier give the same bytes. Identifiers not passed through here, such as request, binding
// and grant identifiers, are written exactly as given.
std::string lc(std::string_view identifier) { return lowercased(identifier); }

// Keeps the item in the list when the value is missing, so later items do not shift. A missing
// value and a present but empty one give the same bytes.
std::string emptyIfAbsent(const std::optional<std::string>& value) { return value ? *value : std::string(); }

// Unlike emptyIfAbsent, this keeps missing and empty apart: no value gives "-", while a present
// empty text stays empty.
std::string dashIfAbsent(const std::optional<std::string>& value) { return value ? *value : std::string("-"); }

// Becomes one nested item, so the texts cannot run into the fields around them. The list is taken
// by value because it is sorted here: {"b", "a"} and {"a", "b"} give the same node, and no texts
// give an empty list.
Node textList(std::vector<std::string> texts)
{
    List children;
    for (auto& t : sortedTexts(std::move(texts))) children.emplace_back(std::move(t));
    return Node::list(std::move(children));
}

// The tag has to be the first item, since it is what separates two statements whose fields are
// otherwise the same. The builders therefore pass their items without it.
Bytes tagged(std::string_view tag, List items)
{
    items.insert(items.begin(), Node(tag));
    return bytes(items);
}

// 64 digits spell 32 bytes, the size of a SHA-256 digest. Upper-case digits are refused, so a
// digest has one accepted spelling.
bool isLowerHex64(const std::string& text)
{
    return text.size() == 64 && isLowerHex(text);
}

// The match is exact and the empty text is not one of the words; attestationV2Bytes handles an
// empty presence itself.
bool isAttestationPresenceWord(const std::string& text)
{
    return std::find(attestationPresenceWords.begin(), attestationPresenceWords.end(), text) !=
           attestationPresenceWords.end();
}

} // namespace

// The offer identifier is tested here because dashIfAbsent would leave an empty one as the empty
// text.
Bytes admissionBytes(const AdmissionFields& f)
{
    // An admission without an offer is written "-", whether the identifier is
    // missing or present but empty.
    const std::string offer = f.offerID && !f.offerID->empty() ? lc(*f.offerID) : std::string("-");
    return tagged(admissionTag, {f.locator, dec(f.version), lc(f.entryID), f.entryPublicKey, f.kind, f.path, offer,
                                 f.signedAt, f.scope});
}

Bytes joinOfferBytes(const JoinOfferFields& f)
{
    return tagged(joinOfferTag, {f.audience, lc(f.offerID), f.pairingLocator, lc(f.entryID), f.signingKey,
                                 f.wrappingKey, f.label, f.platform, f.presence, f.nonceCommit, f.statusSecretHash,
                                 f.acceptKey, f.createdAt});
}

// The offer identifier is lower-cased as in joinOfferBytes, joinAcceptBytes and joinDeclineBytes,
// so one offer is spelled alike in all four statements.
Bytes joinClaimBytes(const JoinClaimFields& f)
{
    return tagged(joinClaimTag, {f.audience, lc(f.offerID), f.pairingLocator, f.offerSigningKey, f.locator,
                                 lc(f.claimerEntryID), f.claimerKey, dec(f.baseVersion), f.headHash, f.path, f.kind,
                                 f.claimedAt});
}

Bytes joinAcceptBytes(const JoinAcceptFields& f)
{
    return tagged(joinAcceptTag,
                  {f.audience, lc(f.offerID), f.claimHash, f.locator, dec(f.baseVersion), f.headHash, f.at});
}

// Only the attest key identifier may be missing; its "-" keeps the challenge and the time in their
// places.
Bytes deviceStatementBytes(const DeviceStatementFields& f)
{
    return tagged(deviceStatementTag, {f.signingKey, f.wrappingKey, f.noticeKey, f.platform, f.presence, f.appID,
                                       f.appVersion, f.attestationStatus, dashIfAbsent(f.attestKeyID), f.challenge,
                                       f.statementAt});
}

Bytes askNoticeBytes(const AskNoticeFields& f)
{
    return tagged(askNoticeTag, {f.kind, f.askerLocator, f.subjectLocator, f.contentHash, f.signedAt, f.expiresAt});
}

// The kinds are sorted before joining, so {"b", "a"} is written "a,b" whatever order the caller
// used.
Bytes pushDeviceBytes(const PushDeviceFields& f)
{
    // Joined into one text, not a nested list; no kinds gives the empty text.
    std::string kinds;
    bool first = true;
    for (const auto& k : sortedTexts(f.kinds)) {
        if (!first) kinds += ',';
        first = false;
        kinds += k;
    }
    return tagged(pushDeviceTag, {f.audience, f.locator, lc(f.entryID), f.tokenHash, f.tokenKind, f.environment,
                                  f.bundleID, f.noticeKey, kinds, f.detail, f.liveActivity ? "1" : "0", f.signedAt});
}

// Four fields may be missing, and each then leaves its own "-". The list keeps its length, and a
// missing token hash cannot be mistaken for a missing token kind.
Bytes noticeKeyBytes(const NoticeKeyActFields& f)
{
    return tagged(noticeKeyTag, {f.audience, f.locator, f.noticeKey, f.action, dashIfAbsent(f.eventID),
                                 dashIfAbsent(f.tokenHash), dashIfAbsent(f.tokenKind), dashIfAbsent(f.environment),
                                 f.at});
}

// Serves both addressed and open asks. With a subject the list has eight items including the tag,
// with the subject's locator right after the requester's; without one it has seven and a different
// tag.
Bytes requestBytes(std::string_view requesterLocator, const std::optional<std::string>& subjectLocator,
                   std::string_view requesterName, std::string_view purpose, std::string_view signedAt,
                   const std::optional<std::string>& callbackURL, std::vector<ClaimRequest> claims)
{
    sortByKey(claims, [](const ClaimRequest& c) -> const std::string& { return c.key; });
    List claimNodes;
    for (const auto& c : claims) claimNodes.push_back(c.node());
    // A present but empty subject counts as no subject. This one flag decides both the extra item
    // and the tag, so the two must keep depending on it together.
    const bool addressed = subjectLocator && !subjectLocator->empty();
    List items{requesterLocator};
    if (addressed) items.emplace_back(*subjectLocator);
    items.emplace_back(requesterName);
    items.emplace_back(purpose);
    items.emplace_back(signedAt);
    items.emplace_back(emptyIfAbsent(callbackURL));
    items.push_back(Node::list(std::move(claimNodes)));
    return tagged(addressed ? requestToTag : requestTag, std::move(items));
}

// Rows have seven items for every mode. An ask hash, presence or payment flag on an answer does
// not reach these bytes; attestationV2Bytes is the form that carries the first two.
Bytes attestationV1Bytes(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
                         std::vector<ClaimAnswer> answers)
{
    sortByKey(answers, [](const ClaimAnswer& a) -> const std::string& { return a.key; });
    List rows;
    for (const auto& a : answers) rows.push_back(a.row());
    return tagged(attestationV1Tag, {bindingID, locator, signedAt, Node::list(std::move(rows))});
}

// Confirm answers get nine-item rows, the usual seven plus ask hash and presence; other answers
// keep seven. One bad answer throws a PayFormError and no bytes are returned.
Bytes attestationV2Bytes(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
                         std::vector<ClaimAnswer> answers)
{
    // Sorting comes before the checks, so with several bad answers the error thrown is that of the
    // first one in key order, not in the caller's order.
    sortByKey(answers, [](const ClaimAnswer& a) -> const std::string& { return a.key; });
    List rows;
    for (const auto& a : answers) {
        List row = a.row().children();
        if (a.mode == ClaimMode::confirm) {
            // The checks run in the order status, ask hash, presence, which settles the code
            // reported when several are wrong. A declined confirm without a hash gives badStatus,
            // not badAskHash.
            if (a.status != ClaimStatus::answered) throw PayFormError(PayFormError::badStatus);
            if (!a.askHash || !isLowerHex64(*a.askHash)) throw PayFormError(PayFormError::badAskHash);
            // Missing and empty differ here: a missing presence is always refused, while an empty
            // one is accepted for a confirm that is not a payment and is written as the empty
            // text.
            if (!a.presence) throw PayFormError(PayFormError::badPresence);
            if (!a.presence->empty() && !isAttestationPresenceWord(*a.presence))
                throw PayFormError(PayFormError::badPresence);
            // A payment needs to say how its holder was present.
            if (a.presence->empty() && a.payment) throw PayFormError(PayFormError::badPresence);
            row.emplace_back(*a.askHash);
            row.emplace_back(*a.presence);
        } else if (a.askHash || a.presence) {
            // These values have no place in a seven-item row. Refusing them keeps the caller from
            // believing they were covered by the bytes.
            throw PayFormError(PayFormError::badRow);
        }
        rows.push_back(Node::list(std::move(row)));
    }
    return tagged(attestationV2Tag, {bindingID, locator, signedAt, Node::list(std::move(rows))});
}

Bytes revokeBytes(std::string_view bindingID, std::string_view locator, std::string_view signedAt)
{
    return tagged(revokeTag, {bindingID, locator, signedAt});
}

Bytes declineBytes(std::string_view requestID, std::string_view locator, std::string_view signedAt)
{
    return tagged(declineTag, {requestID, locator, signedAt});
}

// A missing document code is written as the empty text, so the time stays the last item.
Bytes reportBytes(std::string_view audience, std::string_view reporterLocator, std::string_view reportedLocator,
                  std::string_view reason, std::string_view requestID, const std::optional<std::string>& documentCode,
                  std::string_view at)
{
    return tagged(reportTag,
                  {audience, reporterLocator, reportedLocator, reason, requestID, emptyIfAbsent(documentCode), at});
}

// Blocking and unblocking share one tag and differ only in the "1" or "0" item.
Bytes askBlockBytes(std::string_view audience, std::string_view locator, std::string_view askerLocator, bool blocked,
                    std::string_view at)
{
    return tagged(askBlockTag, {audience, locator, askerLocator, blocked ? "1" : "0", at});
}

// Having no label and having an empty label give the same bytes.
Bytes labelBytes(std::string_view locator, const std::optional<std::string>& label, std::string_view signedAt)
{
    return tagged(labelTag, {locator, emptyIfAbsent(label), signedAt});
}

// Several read builders have the same shape, a text and a number. For equal arguments
// inboxReadBytes and requestsReadBytes differ only in their tag, so a new kind of read needs a tag
// of its own.
Bytes inboxReadBytes(std::string_view locator, std::int64_t s) { return tagged(inboxReadTag, {locator, dec(s)}); }

Bytes requestsReadBytes(std::string_view locator, std::int64_t s)
{
    return tagged(requestsReadTag, {locator, dec(s)});
}

Bytes bindingsReadBytes(std::string_view locator, std::int64_t s)
{
    return tagged(bindingsReadTag, {locator, dec(s)});
}

Bytes resultReadBytes(std::string_view requestID, std::string_view locator, std::int64_t s)
{
    return tagged(resultReadTag, {requestID, locator, dec(s)});
}

Bytes signalsReadBytes(std::string_view text, std::int64_t n) { return tagged(signalsReadTag, {text, dec(n)}); }

Bytes receiptsReadBytes(std::string_view text, std::int64_t n) { return tagged(receiptsReadTag, {text, dec(n)}); }

Bytes credentialsReadBytes(std::string_view text, std::int64_t n)
{
    return tagged(credentialsReadTag, {text, dec(n)});
}

Bytes holdReadBytes(std::string_view audience, std::string_view locator, std::string_view at)
{
    return tagged(holdReadTag, {audience, locator, at});
}

// The three texts are told apart by position alone; swapping two arguments compiles and gives
// different bytes.
Bytes devicesReadBytes(std::string_view first, std::string_view second, std::string_view third)
{
    return tagged(devicesReadTag, {first, second, third});
}

Bytes challengeRequestBytes(std::string_view audience, std::string_view publicKey, std::string_view at)
{
    return tagged(challengeRequestTag, {audience, publicKey, at});
}

// Returns the SHA-256 of the list, not the list itself. It mixes fields of the claim and the offer
// with the nonce, which is written as base64url text because the items are texts. Whoever holds
// the same claim, offer and nonce gets the same digest, and a different claimer key changes it.
Bytes joinWordsDigest(const JoinClaimFields& claim, const JoinOfferFields& offer, const Bytes& nonce)
{
    return sha256(tagged(joinWordsTag, {claim.locator, lc(offer.offerID), offer.signingKey, claim.claimerKey,
                                        base64URLString(nonce)}));
}

// Takes the whole offer but uses only its audience, identifier and accept key; a change to its
// label, for instance, leaves these bytes as they are.
Bytes joinDeclineBytes(const JoinOfferFields& offer, std::string_view at)
{
    return tagged(joinDeclineTag, {offer.audience, lc(offer.offerID), offer.acceptKey, at});
}

Bytes itemsGrantBytes(std::string_view audience, std::string_view locator, std::string_view entryID,
                      std::string_view entryPublicKey, std::string_view at)
{
    return tagged(itemsGrantTag, {audience, locator, lc(entryID), entryPublicKey, at});
}

Bytes pushOffBytes(std::string_view audience, std::string_view locator, std::string_view entryID,
                   std::string_view at)
{
    return tagged(pushOffTag, {audience, locator, lc(entryID), at});
}

Bytes passBytes(std::string_view first, std::string_view second, std::string_view third, std::string_view fourth,
                const std::optional<std::string>& fifth)
{
    return tagged(passTag, {first, second, third, fourth, emptyIfAbsent(fifth)});
}

Bytes passRemoveBytes(std::string_view first, std::string_view second, std::string_view third,
                      std::string_view fourth)
{
    return tagged(passRemoveTag, {first, second, third, fourth});
}

// The fields come last in the list and are sorted by textList. The many neighbouring text
// parameters share one type, so the compiler cannot catch two of them being swapped.
Bytes escrowTaskBytes(std::string_view bindingID, std::string_view relyingLocator, std::string_view subjectLocator,
                      std::string_view processorLocator, std::string_view task, std::string_view basis,
                      const std::optional<std::string>& reason, std::string_view expiresAt,
                      std::string_view askedAt, std::vector<std::string> fields)
{
    return tagged(escrowTaskTag, {bindingID, relyingLocator, subjectLocator, processorLocator, task, basis,
                                  emptyIfAbsent(reason), expiresAt, askedAt, textList(std::move(fields))});
}

// The order differs from escrowTaskBytes: the grant identifier comes first and there is no relying
// locator, so arguments cannot be carried over by position.
Bytes escrowGrantBytes(std::string_view grantID, std::string_view bindingID, std::string_view subjectLocator,
                       std::string_view processorLocator, std::string_view task, std::string_view sealedHash,
                       std::string_view expiresAt, std::string_view signedAt, std::vector<std::string> fields)
{
    return tagged(escrowGrantTag, {grantID, bindingID, subjectLocator, processorLocator, task, sealedHash, expiresAt,
                                   signedAt, textList(std::move(fields))});
}

Bytes escrowRefuseBytes(std::string_view grantID, std::string_view locator, std::string_view signedAt,
                        const std::optional<std::string>& note)
{
    return tagged(escrowRefuseTag, {grantID, locator, signedAt, emptyIfAbsent(note)});
}

Bytes escrowOpenBytes(std::string_view grantID, std::string_view processorLocator, std::int64_t s)
{
    return tagged(escrowOpenTag, {grantID, processorLocator, dec(s)});
}

Bytes escrowRevokeBytes(std::string_view grantID, std::string_view byLocator, std::string_view role,
                        std::string_view signedAt)
{
    return tagged(escrowRevokeTag, {grantID, byLocator, role, signedAt});
}

// The outcome goes in as its wire word, so reordering the enum leaves the bytes alone while
// changing a word in rawValue does not. Findings are sorted by field, and none at all gives an
// empty nested list.
Bytes escrowOutcomeBytes(std::string_view grantID, std::string_view processorLocator, std::string_view sealedHash,
                         Outcome outcome, const std::optional<std::string>& validUntil, std::string_view signedAt,
                         std::vector<Finding> findings)
{
    sortByKey(findings, [](const Finding& f) -> const std::string& { return f.field; });
    List nodes;
    for (const auto& f : findings) nodes.push_back(f.node());
    return tagged(escrowOutcomeTag, {grantID, processorLocator, sealedHash, rawValue(outcome),
                                     emptyIfAbsent(validUntil), signedAt, Node::list(std::move(nodes))});
}

Bytes escrowPurgeBytes(std::string_view grantID, std::string_view processorLocator, std::string_view sealedHash,
                       std::int64_t openedCount, std::string_view purgedAt, std::string_view signedAt)
{
    return tagged(escrowPurgeTag, {grantID, processorLocator, sealedHash, dec(openedCount), purgedAt, signedAt});
}

// The tasks are sorted, so registering the same set in another order gives the same bytes. A
// missing jurisdiction is written as the empty text.
Bytes processorRegisterBytes(std::string_view locator, std::string_view name,
                             const std::optional<std::string>& jurisdiction, std::string_view signedAt,
                             std::vector<std::string> tasks)
{
    return tagged(processorRegisterTag,
                  {locator, name, emptyIfAbsent(jurisdiction), signedAt, textList(std::move(tasks))});
}

// Takes the part between the first and second underscore: "req_abc_def" gives "bind_abc". Without
// a second underscore the whole rest is used, so "req_abc" gives "bind_abc" too. Request
// identifiers that share this part share a binding identifier.
std::string bindingID(std::string_view requestID)
{
    const auto first = requestID.find('_');
    // Without any underscore there is no part to take, and the result is the bare prefix.
    if (first == std::string_view::npos) return "bind_";
    const auto rest = requestID.substr(first + 1);
    return "bind_" + std::string(rest.substr(0, rest.find('_')));
}

std::string sha256Hex(const Bytes& data) { return hexString(sha256(data)); }

std::string sha256HexOfString(std::string_view text) { return hexString(sha256(text)); }

// Each byte is spelled on its own and keeps its leading zero, so bytes 10 and 255 give "0a" and
// "ff". Joined in order, the pairs equal the hex text of the whole digest.
std::vector<std::string> digestHexPairs(const Bytes& digest)
{
    std::vector<std::string> pairs;
    pairs.reserve(digest.size());
    for (std::uint8_t b : digest) pairs.push_back(hexString(&b, 1));
    return pairs;
}

} // namespace velmora::Canonical

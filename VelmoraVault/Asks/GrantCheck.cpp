/*
 * Checks that a grant is open and signed, and that the material delivered under it belongs to it.
 * verifyGrant tests the plain fields, then rebuilds the signed bytes and tries them against the
 * subject's and the relying party's keys. verifySealed ties the sealed text to the grant through
 * its hash, and verifyBinding compares a deposit's own record of its grant with the grant in hand.
 * The last two take the grant's fields as they stand, so their result means something only once
 * verifyGrant has accepted the same grant. Each throws a Failure at the first mismatch.
 */
#include "VelmoraVault/Asks/GrantCheck.h"

#include "VelmoraVault/Asks/EscrowDeposit.h"
#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <optional>

namespace velmora {

namespace {

using Failure = GrantCheck::Failure;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// An RFC 3339 date-time read with a fraction of a second and, failing that,
// without one.
std::optional<Date> internetTime(std::string_view text)
{
    // Position 19 is where a fraction follows the 19 characters of date and time. The size test
    // guarantees at least one character after the point.
    if (text.size() > 20 && text[19] == '.') {
        std::size_t end = 20;
        while (end < text.size() && isDigit(text[end])) ++end;
        // Without a digit after the point the text goes unchanged to the plain parser below, which
        // decides whether it reads.
        if (end > 20) {
            // Cuts the fraction out and keeps the zone: an ending of "00.250Z" is parsed as "00Z",
            // and 2 * 0.1 + 5 * 0.01 + 0 * 0.001 = 0.25 seconds are added back.
            const std::string whole = std::string(text.substr(0, 19)) + std::string(text.substr(end));
            if (const auto date = parseInternetDateTime(whole)) {
                double fraction = 0;
                double scale = 0.1;
                for (std::size_t i = 20; i < end; ++i, scale /= 10) fraction += (text[i] - '0') * scale;
                return date->adding(fraction);
            }
        }
    }
    return parseInternetDateTime(text);
}

// An empty key list yields false, so a party with no known keys is reported as not having signed.
bool anyKeyVerifies(const std::vector<Bytes>& keys, const Bytes& signature, const Bytes& message)
{
    for (const Bytes& key : keys) {
        // A key that does not read is skipped; DER first, then raw r||s.
        if (verifyP256(key, signature, message, SignatureForm::derThenRaw)) return true;
    }
    return false;
}

// An absent text and one that does not decode both come back as none, so verifyGrant reports
// either as a missing signature.
std::optional<Bytes> signatureBytes(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return base64DecodeEitherAlphabet(*text);
}

} // namespace

Failure Failure::notThisProcessor(std::string processor)
{
    // The sentence is built in its own statement because the return moves the argument away; the
    // other factories that take a detail follow the same order.
    std::string sentence = "the grant names processor " + processor + ", not this one";
    return Failure(Case::notThisProcessor, std::move(processor), std::move(sentence));
}

Failure Failure::notGranted(std::string state)
{
    std::string sentence = "the grant is " + state + ", not granted";
    return Failure(Case::notGranted, std::move(state), std::move(sentence));
}

Failure Failure::windowClosed(std::string expiresAt)
{
    std::string sentence = "the grant's window closed at " + expiresAt;
    return Failure(Case::windowClosed, std::move(expiresAt), std::move(sentence));
}

Failure Failure::missing(std::string what)
{
    std::string sentence = "the grant carries no " + what;
    return Failure(Case::missing, std::move(what), std::move(sentence));
}

Failure Failure::sealedUnderAnotherGrant(std::string earlier)
{
    std::string sentence = "the same sealed material already came under " + earlier;
    return Failure(Case::sealedUnderAnotherGrant, std::move(earlier), std::move(sentence));
}

Failure Failure::depositForAnotherGrant(std::string part)
{
    std::string sentence = "the deposit was made for another grant: " + part + " differs";
    return Failure(Case::depositForAnotherGrant, std::move(part), std::move(sentence));
}

Failure Failure::subjectDidNotSign()
{
    return Failure(Case::subjectDidNotSign, {},
                   "the subject's signature over this grant does not verify against any key her mark authorizes");
}

Failure Failure::relyingPartyDidNotSign()
{
    return Failure(Case::relyingPartyDidNotSign, {},
                   "the relying party's signature over this task does not verify against any key its mark authorizes");
}

Failure Failure::materialNotWhatWasSigned()
{
    return Failure(Case::materialNotWhatWasSigned, {}, "the material does not hash to what the subject signed");
}

void GrantCheck::verifyGrant(const ProcessorClient::Grant& grant, std::string_view processorLocator,
                             const std::vector<Bytes>& subjectKeys, const std::vector<Bytes>& relyingKeys, Date now)
{
    // The plain fields are tested before the signatures, so a grant for another processor or in
    // another state is refused without any cryptographic work. From here on, processorLocator and
    // the grant's own locator are equal.
    if (grant.processor_locator != processorLocator) throw Failure::notThisProcessor(grant.processor_locator);
    if (grant.state != "granted") throw Failure::notGranted(grant.state);
    const auto expires = internetTime(grant.expires_at);
    // An expiry that does not read counts as closed, and so does one exactly equal to now. The
    // failure carries the text as received.
    if (!expires || !(*expires > now)) throw Failure::windowClosed(grant.expires_at);
    // An empty hash is treated like an absent one. This test and the next also allow the
    // dereferences further down, where both values enter the signed bytes.
    if (!grant.sealed_hash || grant.sealed_hash->empty()) throw Failure::missing("sealed hash");
    if (!grant.granted_at) throw Failure::missing("grant time");
    const auto grantSignature = signatureBytes(grant.grant_signature);
    if (!grantSignature) throw Failure::missing("subject's signature");
    const auto taskSignature = signatureBytes(grant.task_signature);
    if (!taskSignature) throw Failure::missing("relying party's signature");
    // Every element is signed exactly as received; the builders sort fields.
    const Bytes grantBytes =
        Canonical::escrowGrantBytes(grant.id, grant.binding_id, grant.subject_locator, processorLocator, grant.task,
                                    *grant.sealed_hash, grant.expires_at, *grant.granted_at, grant.fields);
    // The subject's signature covers the sealed hash, which is what lets verifySealed use that
    // hash as the subject's word on the material.
    if (!anyKeyVerifies(subjectKeys, *grantSignature, grantBytes)) throw Failure::subjectDidNotSign();
    // The relying party signs a different set of values: its own locator, the basis, the reason
    // and the asking time are included, but neither the sealed hash nor the grant time.
    const Bytes taskBytes = Canonical::escrowTaskBytes(grant.binding_id, grant.relying_locator, grant.subject_locator,
                                                       processorLocator, grant.task, grant.basis, grant.reason,
                                                       grant.expires_at, grant.asked_at, grant.fields);
    if (!anyKeyVerifies(relyingKeys, *taskSignature, taskBytes)) throw Failure::relyingPartyDidNotSign();
}

// A deposit without a binding returns at once, as there is nothing to compare. Otherwise the first
// differing part is named in the failure. For fields, a grant listing "b", "a" matches a binding
// of "a", "b", while a binding that itself reads "b", "a" does not match.
void GrantCheck::verifyBinding(const EscrowDeposit& deposit, const ProcessorClient::Grant& grant,
                               std::string_view processorLocator)
{
    if (!deposit.grant) return;
    const EscrowDeposit::GrantBinding& binding = *deposit.grant;
    if (binding.grantID != grant.id) throw Failure::depositForAnotherGrant("grant id");
    if (binding.subjectLocator != grant.subject_locator) throw Failure::depositForAnotherGrant("subject");
    // Compared with the caller's locator rather than the grant's; verifyGrant is what requires
    // those two to be equal.
    if (binding.processorLocator != processorLocator) throw Failure::depositForAnotherGrant("processor");
    if (binding.relyingLocator != grant.relying_locator) throw Failure::depositForAnotherGrant("relying party");
    if (binding.task != grant.task) throw Failure::depositForAnotherGrant("task");
    // The binding's own order counts: a binding made here is always sorted.
    if (binding.fields != Canonical::sortedTexts(grant.fields)) throw Failure::depositForAnotherGrant("fields");
}

// Three hashes must agree: the one computed here from the text, the one in the grant and the one
// reported with the material. A grant without a hash fails like a mismatch, and on success the
// computed hash is returned.
std::string GrantCheck::verifySealed(std::string_view sealed, const ProcessorClient::Grant& grant,
                                     std::string_view reportedHash)
{
    // Computed over the exact characters, so the text must arrive here without trimming or
    // re-encoding, or the comparison fails.
    std::string hash = EscrowSeal::sealedHash(sealed);
    if (!grant.sealed_hash || *grant.sealed_hash != hash || reportedHash != hash)
        throw Failure::materialNotWhatWasSigned();
    return hash;
}

} // namespace velmora

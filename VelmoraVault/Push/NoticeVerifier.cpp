/*
 * Establishes who signed an ask notice and that it is meant for this person now. verify compares
 * the read with the signed fields, then checks the times and the signature, and last ties the
 * signing key to the asker's locator. With a roster chain the signer must be one of its acting
 * devices; without one the signer's key must itself derive the locator. Any check that does not
 * hold gives none.
 */
#include "VelmoraVault/Push/NoticeVerifier.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <algorithm>

namespace velmora::NoticeVerifier {

namespace {

// How far ahead of this device's clock a notice may have been signed.
constexpr double kFutureSkewSeconds = 120;

// The chain's verdict on the signer: the head's root key when the signer is
// one of its acting devices, none when anything fails.
std::optional<Bytes> rootFromChain(const JSONValue::Array& versions, const std::string& asker, const Bytes& signer,
                                   const RosterChain::DeriveLocator& locatorOf)
{
    std::vector<SignedRosterWire> wires;
    wires.reserve(versions.size());
    for (const JSONValue& element : versions) {
        auto wire = SignedRosterWire::read(element);
        if (!wire) return std::nullopt;
        wires.push_back(std::move(*wire));
    }
    try {
        const RosterState state = RosterChain::verify(wires, asker, locatorOf);
        // The signer must be acting in the state the whole chain ends in; having been listed in an
        // earlier version is not enough.
        const bool acting = std::any_of(state.acting.begin(), state.acting.end(),
                                        [&](const RosterEntry& entry) { return entry.publicKey == signer; });
        if (!acting) return std::nullopt;
        return state.head.rootPublicKey;
    } catch (...) {
        return std::nullopt;
    }
}

// The non-empty list of versions that came with the read, if any.
const JSONValue::Array* chainOf(const std::optional<JSONValue>& askerChain)
{
    if (!askerChain) return nullptr;
    const JSONValue* list = &*askerChain;
    // The list may be the value itself or sit under "chain" in an object. Null sends verify to the
    // path without a chain.
    if (!list->arrayValue() || list->arrayValue()->empty()) {
        list = (*askerChain)["chain"];
        if (!list) return nullptr;
    }
    const auto* array = list->arrayValue();
    return array && !array->empty() ? array : nullptr;
}

} // namespace

std::optional<Date> parseStamp(std::string_view text)
{
    const auto millis = parseTimeMillis(text);
    if (!millis) return std::nullopt;
    return Date::fromMillis(*millis);
}

std::optional<VerifiedAsker> verify(const NoticeRead& read, std::string_view subject, Date now,
                                    const RosterChain::DeriveLocator& locatorOf)
{
    if (!read.notice || !read.askerLocator || !read.noticeSignature || !read.signerKey) return std::nullopt;
    const AskNoticeFields& notice = *read.notice;
    const auto signature = base64DecodeEitherAlphabet(*read.noticeSignature);
    const auto signer = base64DecodeEitherAlphabet(*read.signerKey);
    if (!signature || !signer) return std::nullopt;
    // The signature covers the notice's own fields, so the kind and locator beside it must agree
    // with them. The subject test refuses a notice signed for another mark.
    if (read.kind != notice.kind || notice.askerLocator != *read.askerLocator || notice.subjectLocator != subject)
        return std::nullopt;
    const auto signedAt = parseStamp(notice.signedAt);
    const auto expiresAt = parseStamp(notice.expiresAt);
    if (!signedAt || !expiresAt) return std::nullopt;
    // With now at 1000 seconds, a signing time of 1120 passes and 1121 fails; an expiry of exactly
    // 1000 has already passed.
    if (*signedAt > now.adding(kFutureSkewSeconds) || !(*expiresAt > now)) return std::nullopt;
    // This shows only that the holder of the supplied key signed. The key arrives with the read,
    // so the steps below must still connect it to the asker.
    if (!IdentityKey::verify(*signature, Canonical::askNoticeBytes(notice), *signer)) return std::nullopt;

    Bytes rootKey;
    if (const JSONValue::Array* versions = chainOf(read.askerChain)) {
        auto root = rootFromChain(*versions, *read.askerLocator, *signer, locatorOf);
        if (!root) return std::nullopt;
        rootKey = std::move(*root);
    } else {
        try {
            if (locatorOf(*signer) != *read.askerLocator) return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
        // Without a chain the signing key is its own root; otherwise the root comes from the
        // chain's head and may differ from the signer.
        rootKey = *signer;
    }
    return VerifiedAsker{*read.askerLocator, *signer, std::move(rootKey), *expiresAt};
}

} // namespace velmora::NoticeVerifier

/*
 * Carries out both sides of adding a device to a signed roster. The joiner's session makes an
 * offer; the admitting device checks it with entry() and answers with a claim; consider() checks
 * that claim and pins it, and only then does reveal() release the nonce from which both sides
 * derive the words. The user's choice of a row becomes a signed accept or decline. checkAccept()
 * tests an accept on the admitting device, and admitted() tests the resulting roster version on
 * the joiner. Refusals in these checks are thrown as Failure, with a case naming the reason.
 */
#include "VelmoraVault/Roster/Joining.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <openssl/rand.h>
#include <unicode/uchar.h>

#include <algorithm>

namespace velmora {

namespace Joining {

namespace {

[[noreturn]] void fail(Failure::Case kind) { throw Failure(kind); }

bool sameID(std::string_view a, std::string_view b) { return lowercased(a) == lowercased(b); }

bool verifies(const Bytes& key, const Bytes& signature, const Bytes& message)
{
    return verifyP256(key, signature, message, SignatureForm::derThenRaw);
}

// Turns a malformed key into none, so each caller can report it as its own failure: a bad
// signature, or an accept that does not hold.
std::optional<Bytes> p256Key(std::string_view text)
{
    try {
        return Canonical::decodeP256Key(text);
    } catch (const Canonical::StrictError&) {
        return std::nullopt;
    }
}

RosterState verified(const std::vector<SignedRoster>& chain, std::string_view locator,
                     const DeriveLocator& deriveLocator)
{
    // Gives every chain error the one case callers expect. Exceptions that are not an Error pass
    // through.
    try {
        return RosterChain::verify(chain, locator, deriveLocator);
    } catch (const Error&) {
        fail(Failure::Case::listDoesNotVerify);
    }
}

bool anyVersionHolds(const std::vector<SignedRoster>& chain, const std::function<bool(const RosterEntry&)>& match)
{
    // Looks through the whole history and not just the head, so a key that was once removed still
    // counts as used.
    for (const auto& version : chain)
        for (const auto& e : version.roster.entries)
            if (match(e)) return true;
    return false;
}

} // namespace

Failure::Failure(Case kind) : Error(std::string(name(kind))), m_case(kind) {}

std::string_view Failure::name(Case kind)
{
    switch (kind) {
    case Case::codeDoesNotMatchKey: return "codeDoesNotMatchKey";
    case Case::offerExpired: return "offerExpired";
    case Case::alreadyOnList: return "alreadyOnList";
    case Case::badSignature: return "badSignature";
    case Case::notAllowedToAdmit: return "notAllowedToAdmit";
    case Case::claimForAnotherDevice: return "claimForAnotherDevice";
    case Case::admitterNotOnList: return "admitterNotOnList";
    case Case::listDoesNotVerify: return "listDoesNotVerify";
    case Case::wordsDoNotMatch: return "wordsDoNotMatch";
    case Case::secondClaim: return "secondClaim";
    case Case::nonceMismatch: return "nonceMismatch";
    case Case::notAccepted: return "notAccepted";
    case Case::admissionDoesNotMatchClaim: return "admissionDoesNotMatchClaim";
    case Case::notAGenericLabel: return "notAGenericLabel";
    }
    return "unknown";
}

std::string_view genericName(DevicePlatform platform) { return publicLabel(platform); }

std::string cleanedCode(std::string_view code)
{
    std::string out;
    // Works on code points, so that white space beyond ASCII, such as a no-break space, goes too.
    // "AB-cd 12" becomes "abcd12"; other characters stay and make the later comparison fail.
    for (const char32_t c : scalars(lowercased(code))) {
        if (c == U'-' || u_isUWhiteSpace(static_cast<UChar32>(c))) continue;
        appendUTF8(out, c);
    }
    return out;
}

// MARK: Joining device

RosterState check(const JoinClaimFields& claim, const Bytes& claimSignature, const JoinOfferFields& offer,
                  const std::vector<SignedRoster>& chain, const DeriveLocator& deriveLocator)
{
    // The claim must repeat this offer's own values, so a claim made for another offer is turned
    // away before the chain is verified.
    if (!sameID(claim.offerID, offer.offerID) || claim.pairingLocator != offer.pairingLocator
        || claim.offerSigningKey != offer.signingKey || claim.audience != offer.audience)
        fail(Failure::Case::claimForAnotherDevice);

    RosterState state = verified(chain, claim.locator, deriveLocator);
    // A valid chain is not enough: it must end exactly where the claim says. A claim on version 7
    // with a chain that ends at 8 is refused.
    if (state.version != claim.baseVersion || base64URLString(state.headHash) != claim.headHash)
        fail(Failure::Case::listDoesNotVerify);

    const auto& entries = state.head.entries;
    // Only the head is searched, so a device since removed cannot admit. The key finds the entry
    // and the id must then agree with it.
    const auto admitter = std::find_if(entries.begin(), entries.end(), [&](const RosterEntry& e) {
        return base64URLString(e.publicKey) == claim.claimerKey;
    });
    if (admitter == entries.end() || admitter->id.lowerText() != lowercased(claim.claimerEntryID))
        fail(Failure::Case::admitterNotOnList);
    if (admitter->kind != RosterEntry::Kind::device || !kindAllowed(claim.kind, offer.platform, claim.path))
        fail(Failure::Case::notAllowedToAdmit);

    const auto claimerKey = p256Key(claim.claimerKey);
    // The key is by now known to belong to a device entry in the head; this shows that its holder
    // signed these very claim fields.
    if (!claimerKey || !verifies(*claimerKey, claimSignature, Canonical::joinClaimBytes(claim)))
        fail(Failure::Case::badSignature);

    // The joiner's own key must be new to the list in every version.
    if (anyVersionHolds(state.chain,
                        [&](const RosterEntry& e) { return base64URLString(e.publicKey) == offer.signingKey; }))
        fail(Failure::Case::alreadyOnList);
    return state;
}

// Accepts exactly the kinds that kind() can produce for a platform and path, so the two must
// change together. The joiner cannot see the other inputs of kind(), which is why a scanned phone,
// tablet or Mac may be either kind here. Unknown texts are refused.
bool kindAllowed(std::string_view kind, std::string_view platform, std::string_view path)
{
    const auto p = fromRawValue<DevicePlatform>(platform);
    const auto how = fromRawValue<JoinPath>(path);
    if (!p || !how) return false;
    switch (*p) {
    case DevicePlatform::iphone:
    case DevicePlatform::ipad:
    case DevicePlatform::mac:
        if (*how == JoinPath::scanned) return kind == "device" || kind == "member";
        return *how == JoinPath::typed && kind == "member";
    case DevicePlatform::watch: return *how == JoinPath::pairedWatch && kind == "member";
    case DevicePlatform::browser:
        return (*how == JoinPath::scanned || *how == JoinPath::typed) && kind == "member";
    case DevicePlatform::processor: return false;
    }
    return false;
}

RosterState admitted(const SignedRoster& newVersion, const SignedAdmission& signedAdmission,
                     const JoinClaimFields& claim, const RosterState& checked, const JoinOfferFields& offer,
                     const DeriveLocator& deriveLocator)
{
    const auto mismatch = [] { fail(Failure::Case::admissionDoesNotMatchClaim); };
    const Roster& next = newVersion.roster;
    // These cheap tests tie the new version to the claim and to the head already checked, before
    // the chain is verified again.
    if (base64URLString(newVersion.signedBy) != claim.claimerKey) mismatch();
    // The maximum is ruled out first because adding one to it would overflow. A claim on version 7
    // accepts only version 8.
    if (claim.baseVersion == INT64_MAX || next.version != claim.baseVersion + 1) mismatch();
    if (!next.previousHash || *next.previousHash != checked.headHash) mismatch();
    if (next.locator != claim.locator) mismatch();

    // The new version is added to the chain checked earlier, so the history before it cannot be
    // swapped.
    std::vector<SignedRoster> extended = checked.chain;
    extended.push_back(newVersion);
    RosterState state = verified(extended, claim.locator, deriveLocator);

    const auto delta = RosterChain::rosterDelta(checked.head, next);
    // The step must add one entry and remove none; a version that admits the joiner and also drops
    // another device is refused.
    if (!delta.removed.empty() || delta.added.size() != 1) mismatch();
    const RosterEntry& added = delta.added.front();
    // The added entry must be the one offered, in the kind claimed. The label is not compared, as
    // publicLabel() may have numbered it.
    if (added.id.lowerText() != lowercased(offer.entryID) || base64URLString(added.publicKey) != offer.signingKey
        || added.kind.rawValue() != claim.kind)
        mismatch();

    const AdmissionFields& a = signedAdmission.admission;
    if (a.locator != claim.locator || a.version != next.version || !sameID(a.entryID, offer.entryID)
        || a.entryPublicKey != offer.signingKey || a.kind != claim.kind || a.path != claim.path
        || !sameID(a.offerID.value_or(""), offer.offerID) || !a.scope.empty())
        mismatch();
    // signedBy was matched to the claimer's key above, so the same device must have signed both
    // the version and the admission.
    if (!signedAdmission.verifies(newVersion.signedBy)) mismatch();
    return state;
}

// MARK: Admitting device

RosterEntry entry(const JoinOfferFields& offer, const Bytes& offerSignature, std::string_view code, Date expiresAt,
                  const RosterState& state, const RosterEntry& own, JoinPath path, Date now, bool onlyAnswer,
                  bool nearby, const DeriveLocator& deriveLocator)
{
    const auto key = p256Key(offer.signingKey);
    // The offer is signed with the key it names, which shows that the joiner holds that key.
    if (!key || !verifies(*key, offerSignature, Canonical::joinOfferBytes(offer))) fail(Failure::Case::badSignature);

    const std::string cleaned = cleanedCode(code);
    // The code the user passed on, the locator derived from the key and the locator in the offer
    // must all agree. This binds the key to the code, so an offer with another key fails even if
    // its signature is good.
    if (deriveLocator(*key) != cleaned || cleaned != offer.pairingLocator) fail(Failure::Case::codeDoesNotMatchKey);

    // An offer whose expiry equals the present moment has already expired.
    if (!(now < expiresAt)) fail(Failure::Case::offerExpired);
    Date created;
    try {
        created = Canonical::parseDate(offer.createdAt);
    } catch (const Canonical::StrictError&) {
        fail(Failure::Case::offerExpired);
    }
    // Allows for a joiner's clock running ahead by up to maxOfferSkew. An age of exactly
    // maxOfferAge still passes, and a date that cannot be read was refused above as expired.
    if (created > now.adding(maxOfferSkew) || now.secondsSince(created) > maxOfferAge)
        fail(Failure::Case::offerExpired);

    const auto platform = fromRawValue<DevicePlatform>(offer.platform);
    // Only the platform's fixed name is accepted, so no text of the joiner's choosing reaches the
    // list.
    if (!platform || *platform == DevicePlatform::processor || offer.label != genericName(*platform))
        fail(Failure::Case::notAGenericLabel);

    if (anyVersionHolds(state.chain, [&](const RosterEntry& e) { return e.publicKey == *key; }))
        fail(Failure::Case::alreadyOnList);

    const auto& entries = state.head.entries;
    const auto mine =
        std::find_if(entries.begin(), entries.end(), [&](const RosterEntry& e) { return e.id == own.id; });
    // The caller's own entry may be out of date: it must still be in the head under the same id
    // and with the same key.
    if (mine == entries.end() || mine->publicKey != own.publicKey) fail(Failure::Case::admitterNotOnList);
    if (mine->kind != RosterEntry::Kind::device) fail(Failure::Case::notAllowedToAdmit);

    const auto decided = kind(*platform, path, onlyAnswer, nearby);
    if (!decided) fail(Failure::Case::notAllowedToAdmit);
    const auto id = Uuid::parse(offer.entryID);
    if (!id) fail(Failure::Case::notAllowedToAdmit);

    const auto entryKind = *RosterEntry::Kind::make(rawValue(*decided));
    return RosterEntry(*id, entryKind, *key, publicLabel(*platform, state), now);
}

std::optional<EntryKind> kind(DevicePlatform platform, JoinPath path, bool onlyAnswer, bool nearby)
{
    switch (platform) {
    case DevicePlatform::iphone:
    case DevicePlatform::ipad:
    case DevicePlatform::mac:
        // Only a scanned code with the devices nearby, and with onlyAnswer unset, yields a device,
        // which can itself admit others; any other scan yields a member.
        if (path == JoinPath::scanned) return nearby && !onlyAnswer ? EntryKind::device : EntryKind::member;
        if (path == JoinPath::typed) return EntryKind::member;
        return std::nullopt;
    case DevicePlatform::watch:
        if (path == JoinPath::pairedWatch) return EntryKind::member;
        return std::nullopt;
    case DevicePlatform::browser:
        if (path == JoinPath::scanned || path == JoinPath::typed) return EntryKind::member;
        return std::nullopt;
    case DevicePlatform::processor: return std::nullopt;
    }
    return std::nullopt;
}

std::string publicLabel(DevicePlatform platform, const RosterState& state)
{
    const std::string name(genericName(platform));
    const auto taken = [&](const std::string& label) {
        return std::any_of(state.head.entries.begin(), state.head.entries.end(),
                           [&](const RosterEntry& e) { return e.label == label; });
    };
    if (!taken(name)) return name;
    // Takes the lowest free number, so a head with "X" and "X 3" gives "X 2". When the plain name
    // and 2 to 9 are all taken the plain name is used again, so labels do not identify an entry.
    for (int n = 2; n <= 9; ++n) {
        std::string candidate = name + " " + std::to_string(n);
        if (!taken(candidate)) return candidate;
    }
    return name;
}

JoinClaimFields claim(const JoinOfferFields& offer, std::string_view locator, const RosterEntry& own,
                      const RosterState& state, JoinPath path, EntryKind kind, std::string_view audience, Date now)
{
    JoinClaimFields c;
    // Comes from the caller and not from the offer, so the comparison in check() has two separate
    // values to compare.
    c.audience = std::string(audience);
    c.offerID = lowercased(offer.offerID);
    c.pairingLocator = offer.pairingLocator;
    c.offerSigningKey = offer.signingKey;
    c.locator = std::string(locator);
    c.claimerEntryID = own.id.lowerText();
    c.claimerKey = base64URLString(own.publicKey);
    // Version and head hash fix the list this claim is about. The new version must be built on
    // this same state, or admitted() refuses it.
    c.baseVersion = state.version;
    c.headHash = base64URLString(state.headHash);
    c.path = std::string(rawValue(path));
    c.kind = std::string(rawValue(kind));
    c.claimedAt = Canonical::timeString(now);
    return c;
}

JoinWords::Row words(const Bytes& nonce, const JoinOfferFields& offer, const JoinClaimFields& claim)
{
    // The commitment was in the signed offer before any claim existed, so the joiner cannot pick a
    // nonce to suit the claim. The length is tested first.
    if (nonce.size() != 32 || Canonical::joinNonceCommit(nonce) != offer.nonceCommit)
        fail(Failure::Case::nonceMismatch);
    return JoinWords::words(claim.locator, offer.offerID, offer.signingKey, claim.claimerKey, base64URLString(nonce));
}

void checkAccept(const JoinAcceptFields& accept, const Bytes& signature, const JoinOfferFields& offer,
                 const JoinClaimFields& claim)
{
    // Accepts are signed with a key made for the session, not with the device's signing key. The
    // claim hash ties the accept to one claim, and every mismatch gives the same failure.
    const auto key = p256Key(offer.acceptKey);
    if (!key || !verifies(*key, signature, Canonical::joinAcceptBytes(accept)) || !sameID(accept.offerID, offer.offerID)
        || accept.claimHash != claim.claimHash() || accept.locator != claim.locator
        || accept.baseVersion != claim.baseVersion || accept.headHash != claim.headHash
        || accept.audience != claim.audience)
        fail(Failure::Case::notAccepted);
}

AdmissionFields admission(const RosterEntry& entry, const JoinClaimFields& claim, std::int64_t version, Date now)
{
    AdmissionFields a;
    a.locator = claim.locator;
    // admitted() expects the number of the new roster version here, one above claim.baseVersion.
    a.version = version;
    a.entryID = entry.id.lowerText();
    a.entryPublicKey = base64URLString(entry.publicKey);
    a.kind = entry.kind.rawValue();
    a.path = claim.path;
    a.offerID = lowercased(claim.offerID);
    a.signedAt = Canonical::timeString(now);
    a.scope = "";
    return a;
}

} // namespace Joining

// MARK: Joiner session

namespace {

Bytes secureBytes(std::size_t count)
{
    Bytes out(count);
    // A failure throws, since the zeroed buffer must never pass for a secret.
    if (RAND_bytes(out.data(), static_cast<int>(count)) != 1) throw Error("The system's random source failed.");
    return out;
}

p256::PrivateKey freshKey()
{
    auto key = p256::PrivateKey::generate();
    if (!key) throw Error("A key for this join could not be made.");
    return *key;
}

Bytes signedBy(const p256::PrivateKey& key, const Bytes& message)
{
    auto signature = key.sign(message);
    if (!signature) throw Error("The answer to this join could not be signed.");
    return *signature;
}

} // namespace

JoinerSession::JoinerSession(std::string audience, const Uuid& entryID, const Bytes& signingKey,
                             const std::optional<Bytes>& wrapping, DevicePlatform platform, PresencePolicy presence,
                             Date now)
    : m_nonce(secureBytes(32)), m_statusSecret(secureBytes(32)), m_acceptKey(freshKey())
{
    // The offer carries only a commitment to the nonce and a hash of the status secret, so sending
    // it gives neither away. The public key is converted to the form that checkAccept() decodes.
    const auto acceptPublic = p256::subjectPublicKeyInfo(m_acceptKey.publicKeyX963());
    if (!acceptPublic) throw Error("A key for this join could not be made.");
    m_offer.audience = std::move(audience);
    m_offer.offerID = Uuid::random().lowerText();
    m_offer.pairingLocator = MarkLocator::of(signingKey);
    m_offer.entryID = entryID.lowerText();
    m_offer.signingKey = base64URLString(signingKey);
    m_offer.wrappingKey = wrapping ? base64URLString(*wrapping) : std::string();
    m_offer.label = std::string(Joining::genericName(platform));
    m_offer.platform = std::string(rawValue(platform));
    m_offer.presence = std::string(rawValue(presence));
    m_offer.nonceCommit = Canonical::joinNonceCommit(m_nonce);
    m_offer.statusSecretHash = base64URLString(sha256(m_statusSecret));
    m_offer.acceptKey = base64URLString(*acceptPublic);
    m_offer.createdAt = Canonical::timeString(now);
}

RosterState JoinerSession::consider(const JoinClaimFields& claim, const Bytes& claimSignature,
                                    const std::vector<SignedRoster>& chain,
                                    const Joining::DeriveLocator& deriveLocator)
{
    using Case = Joining::Failure::Case;
    if (m_finished) throw Joining::Failure(Case::notAccepted);
    if (!m_claim) {
        // Throws before anything is stored, so a claim that fails leaves the session open for a
        // good one.
        RosterState state = Joining::check(claim, claimSignature, m_offer, chain, deriveLocator);
        m_claim = claim;
        m_claimSignature = claimSignature;
        m_checked = state;
        return state;
    }
    // The same claim sent again gets the stored result without another check. After claim A, a
    // second A returns the same state, while a different B ends the session and later calls fail
    // with notAccepted.
    if (*m_claim == claim && m_checked) return *m_checked;
    m_finished = true;
    throw Joining::Failure(Case::secondClaim);
}

Bytes JoinerSession::reveal()
{
    // Works once, and only after a claim is pinned. With the nonce known earlier, the claimer
    // could vary the claim until the words came out as wanted.
    if (!m_claim || m_revealed || m_finished) throw Joining::Failure(Joining::Failure::Case::notAccepted);
    m_revealed = true;
    return m_nonce;
}

std::optional<JoinWords::Row> JoinerSession::words() const
{
    // Does not look at m_finished, so the words can still be read after the answer.
    if (!m_claim || !m_revealed) return std::nullopt;
    return JoinWords::words(m_claim->locator, m_offer.offerID, m_offer.signingKey, m_claim->claimerKey,
                            base64URLString(m_nonce));
}

std::optional<std::vector<JoinWords::Row>> JoinerSession::rows() const
{
    const auto six = words();
    if (!six) return std::nullopt;
    // Each call draws new decoys and a new order. Keep one result for display, because across
    // several calls the true row is the one that recurs.
    return JoinWords::choices(*six);
}

JoinerSession::Decline JoinerSession::signedDecline(Date now) const
{
    Decline decline;
    decline.at = Canonical::timeString(now);
    // Needs no claim, so an offer can be declined before anyone answers it. The signature covers
    // the offer and the time.
    decline.signature = signedBy(m_acceptKey, Canonical::joinDeclineBytes(m_offer, decline.at));
    return decline;
}

JoinerSession::Choice JoinerSession::choose(const std::optional<JoinWords::Row>& row, Date now)
{
    const auto six = words();
    if (!m_claim || !m_revealed || m_finished || !six) throw Joining::Failure(Joining::Failure::Case::notAccepted);
    // Set before the rows are compared, so there is a single try: a blind pick among three rows
    // cannot be repeated. It also stays set if signing throws.
    m_finished = true;
    // Choosing no row and choosing a wrong one both give a signed decline rather than an
    // exception.
    if (!row || *row != *six) return signedDecline(now);

    Accept accept;
    accept.fields.audience = m_offer.audience;
    accept.fields.offerID = lowercased(m_offer.offerID);
    // Taken from the pinned claim, so these are the values checkAccept() compares on the other
    // device.
    accept.fields.claimHash = m_claim->claimHash();
    accept.fields.locator = m_claim->locator;
    accept.fields.baseVersion = m_claim->baseVersion;
    accept.fields.headHash = m_claim->headHash;
    accept.fields.at = Canonical::timeString(now);
    accept.signature = signedBy(m_acceptKey, Canonical::joinAcceptBytes(accept.fields));
    return accept;
}

JoinerSession::Decline JoinerSession::cancel(Date now)
{
    // Allowed in any state; afterwards consider(), reveal() and choose() all refuse.
    m_finished = true;
    return signedDecline(now);
}

} // namespace velmora

/*
 * Manages this device's signing key in the shared key store under two tags, one for the current
 * key and one for its replacement. A replacement runs through createPending and then
 * promotePending, which moves the new key onto the current tag; deletePending gives it up instead.
 * Both signing methods look up the current tag at each call, so a value held across a promotion
 * signs with the key that is current by then. A refused signature surfaces as Failure from sign
 * and as SigningError from signForSession, and CannotSign can classify either.
 */
#include "VelmoraVault/Identity/IdentityKey.h"

#include "VelmoraVault/Identity/CannotSign.h"

#include <cstdio>

namespace velmora {

namespace {

// create and createPending ask this before keyAccess, so a value outside the enumeration, such as
// one cast from an integer, ends in a Failure and makes no key.
bool isKnown(PresencePolicy policy)
{
    for (PresencePolicy known : allCases<PresencePolicy>()) {
        if (known == policy) {
            return true;
        }
    }
    return false;
}

// Joins the names with single spaces in the fixed order below. Bits without a name here are left
// out, but still show in the hex value that describeStoredAccessControl prints beside them; 0
// gives an empty text.
std::string flagNames(std::uint32_t flags)
{
    std::string names;
    auto add = [&](std::uint32_t bit, const char* name) {
        if ((flags & bit) != 0) {
            names += names.empty() ? "" : " ";
            names += name;
        }
    };
    add(AccessFlag::privateKeyUsage, "privateKeyUsage");
    add(AccessFlag::biometryCurrentSet, "biometryCurrentSet");
    add(AccessFlag::devicePasscode, "devicePasscode");
    add(AccessFlag::userPresence, "userPresence");
    return names;
}

// The stored current key, or the failure of looking it up.
struct Lookup {
    // Success alone does not promise a key, so callers test this together with key.
    std::int32_t status;
    std::optional<KeyRef> key;
};

Lookup lookUp(KeyStore& store, const Bytes& tag)
{
    KeyStore::Found found = store.find(tag);
    return Lookup{found.status, found.key};
}

// What the person reads when a session signature failed. The domain and code
// stay on the error for telling a cancel apart; they mean nothing to the
// person. A cancel has no words on the device screens, which then show
// nothing, but where a failure is told it reads as every declined
// confirmation does. This computer signs as a Mac.
std::string signingSentence(std::string_view domain, std::int64_t code)
{
    const CannotSign why = CannotSign::fromDomain(domain, code);
    if (why.kind() == CannotSign::Case::cancelled) {
        return "Confirmation was declined.";
    }
    // words gives none only for cancelled, which has returned above, so there is a sentence to
    // dereference. A further case without words would need its own branch before this line.
    return *why.words(DevicePlatform::mac);
}

} // namespace

// Only the factories below build a Failure. Kinds without a status hold 0 and kinds without a
// description hold an empty one, which lets operator== compare all three fields whatever the kind;
// the sentence takes no part in it.
IdentityKey::Failure::Failure(Case kind, std::int32_t status, std::string description, std::string sentence)
    : Error(std::move(sentence)), m_case(kind), m_status(status), m_description(std::move(description))
{
}

IdentityKey::Failure IdentityKey::Failure::keychain(std::int32_t status)
{
    return Failure(Case::keychain, status, {},
                   "The keychain could not complete the request (status " + std::to_string(status) + ").");
}

IdentityKey::Failure IdentityKey::Failure::underlying(std::string description)
{
    // Built first because the next line moves description away.
    std::string sentence = "The identity key operation failed: " + description;
    return Failure(Case::underlying, 0, std::move(description), std::move(sentence));
}

IdentityKey::Failure IdentityKey::Failure::enclaveUnavailable()
{
    return Failure(Case::enclaveUnavailable, 0, {}, "This computer has no usable secure key storage.");
}

IdentityKey::Failure IdentityKey::Failure::alreadyExists()
{
    return Failure(Case::alreadyExists, 0, {}, "An identity key already exists on this device.");
}

IdentityKey::Failure IdentityKey::Failure::notFound()
{
    return Failure(Case::notFound, 0, {}, "No identity key was found on this device.");
}

IdentityKey::Failure IdentityKey::Failure::denied()
{
    return Failure(Case::denied, 0, {}, "Signing was cancelled.");
}

// The base class is initialised before the members, so signingSentence reads domain before it is
// moved into m_domain.
IdentityKey::SigningError::SigningError(std::string domain, std::int64_t code)
    : Error(signingSentence(domain, code)), m_domain(std::move(domain)), m_code(code)
{
}

// A stored key is found by exactly these bytes, so changing them would put an existing key out of
// reach of load and sign. The local static is built on first use, once even with several threads,
// and callers may keep the reference.
const Bytes& IdentityKey::currentTag()
{
    static const Bytes tag = bytesOf("id.velmora.identity.v1");
    return tag;
}

const Bytes& IdentityKey::pendingTag()
{
    static const Bytes tag = bytesOf("id.velmora.identity.pending.v1");
    return tag;
}

// Any accessibility other than whenPasscodeSetThisDeviceOnly becomes whenUnlockedThisDeviceOnly,
// so a further KeyAccessibility value would need a branch of its own here.
KeyAccess keyAccess(PresencePolicy policy)
{
    KeyAccess access;
    access.flags = accessFlags(policy);
    access.accessibility = accessibility(policy) == KeyAccessibility::whenPasscodeSetThisDeviceOnly
                               ? Keychain::Accessibility::whenPasscodeSetThisDeviceOnly
                               : Keychain::Accessibility::whenUnlockedThisDeviceOnly;
    return access;
}

bool IdentityKey::enclaveAvailable()
{
    return KeyStore::shared()->secureEnclaveAvailable();
}

// The order of the checks decides what is reported when several apply: missing key storage first,
// then an existing key or a failed lookup, then an unknown policy.
IdentityKey IdentityKey::create(PresencePolicy policy)
{
    auto store = KeyStore::shared();
    if (!store->secureEnclaveAvailable()) {
        throw Failure::enclaveUnavailable();
    }
    Lookup existing = lookUp(*store, currentTag());
    if (existing.status == Keychain::success && existing.key) {
        throw Failure::alreadyExists();
    }
    // Only a clear "not found" (or a success without a result, which load
    // also reads as not found) lets creation go on: after any other failure a
    // key may well exist, and a second one under the tag must not be made.
    if (existing.status != Keychain::itemNotFound && existing.status != Keychain::success) {
        throw Failure::keychain(existing.status);
    }
    if (!isKnown(policy)) {
        throw Failure::underlying("The presence policy " + std::to_string(static_cast<int>(policy)) + " is unknown.");
    }
    KeyStore::Created made = store->create(currentTag(), keyAccess(policy));
    if (!made.key) {
        // Lookup and creation are separate calls to the store, so a key may appear between them;
        // the store's duplicate error then reads the same as a key found by the lookup.
        if (made.error && made.error->code == Keychain::duplicateItem) {
            throw Failure::alreadyExists();
        }
        // "nil" fills the description when the store gave neither a key nor an error.
        throw Failure::underlying(made.error ? made.error->description : "nil");
    }
    return IdentityKey{*made.key};
}

IdentityKey IdentityKey::load()
{
    Lookup found = lookUp(*KeyStore::shared(), currentTag());
    if (found.status == Keychain::itemNotFound) {
        throw Failure::notFound();
    }
    if (found.status != Keychain::success) {
        throw Failure::keychain(found.status);
    }
    if (!found.key) {
        throw Failure::notFound();
    }
    return IdentityKey{*found.key};
}

// Any Failure of load gives false, a failed lookup as much as a missing key. create has to tell
// these apart and therefore does its own lookup.
bool IdentityKey::exists()
{
    try {
        load();
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// Works on the pending tag alone, so the current key goes on signing until promotePending moves
// the new one into its place.
IdentityKey IdentityKey::createPending(PresencePolicy policy)
{
    auto store = KeyStore::shared();
    if (!store->secureEnclaveAvailable()) {
        throw Failure::enclaveUnavailable();
    }
    // A new pending key replaces an earlier one; a failure to delete shows up
    // as the creation's own failure.
    store->remove(pendingTag());
    if (!isKnown(policy)) {
        throw Failure::underlying("The presence policy " + std::to_string(static_cast<int>(policy)) + " is unknown.");
    }
    KeyStore::Created made = store->create(pendingTag(), keyAccess(policy));
    if (!made.key) {
        throw Failure::underlying(made.error ? made.error->description : "nil");
    }
    return IdentityKey{*made.key};
}

IdentityKey IdentityKey::loadPending()
{
    Lookup found = lookUp(*KeyStore::shared(), pendingTag());
    if (found.status == Keychain::itemNotFound) {
        throw Failure::notFound();
    }
    if (found.status != Keychain::success || !found.key) {
        throw Failure::keychain(found.status);
    }
    return IdentityKey{*found.key};
}

void IdentityKey::promotePending()
{
    // Called for its exceptions alone; the key it returns is dropped. Without a pending key that
    // can be loaded, the store is never asked to move anything.
    loadPending();
    // One move that replaces the current key: there is never a moment without
    // a current key, and a failure leaves the pending key pending.
    const std::int32_t status = KeyStore::shared()->retag(pendingTag(), currentTag());
    // The pending key may vanish between the load and the move, so the status of the move is
    // translated as well.
    if (status == Keychain::itemNotFound) {
        throw Failure::notFound();
    }
    if (status != Keychain::success) {
        throw Failure::keychain(status);
    }
}

namespace {
// A key that is already absent counts as deleted, so both deletions can be repeated without a
// failure.
void removeTag(const Bytes& tag)
{
    const std::int32_t status = KeyStore::shared()->remove(tag);
    if (status != Keychain::success && status != Keychain::itemNotFound) {
        throw IdentityKey::Failure::keychain(status);
    }
}
} // namespace

void IdentityKey::deletePending()
{
    removeTag(pendingTag());
}

void IdentityKey::remove()
{
    removeTag(currentTag());
}

// Reads the reference this value holds and does not look up the current tag, so after a promotion
// it need not match the key that sign uses.
Bytes IdentityKey::publicKeyX963() const
{
    auto point = key.publicKeyX963();
    if (!point) {
        throw Failure::notFound();
    }
    return *point;
}

// Wraps the 65-byte point in its DER header of 26 bytes, which gives the 91 bytes.
Bytes IdentityKey::publicKeyDER() const
{
    auto der = p256::subjectPublicKeyInfo(publicKeyX963());
    if (!der) {
        throw Failure::underlying("The public key could not be encoded.");
    }
    return *der;
}

std::shared_ptr<AuthContext> IdentityKey::authContext(std::string prompt, double reuseSeconds)
{
    return std::make_shared<AuthContext>(std::move(prompt), reuseSeconds);
}

Bytes IdentityKey::sign(const Bytes& message, const std::string& prompt,
                        const std::shared_ptr<AuthContext>& context) const
{
    auto store = KeyStore::shared();
    Lookup found = lookUp(*store, currentTag());
    // Starts as this value's key and is replaced when the lookup finds one; left as it is, it
    // serves as the fallback for a call without a context.
    KeyRef signer = key;
    if (found.status != Keychain::success || !found.key) {
        if (context) {
            throw Failure::keychain(found.status);
        }
    } else {
        signer = *found.key;
    }
    KeyStore::Signed made = store->sign(signer, message, prompt, context);
    if (made.signature) {
        return *made.signature;
    }
    // A decline gets its own kind so that CannotSign sorts it as cancelled; as underlying it would
    // end as other.
    if (made.error && made.error->code == Keychain::userCanceled) {
        throw Failure::denied();
    }
    throw Failure::underlying(made.error ? made.error->description : "nil");
}

Bytes IdentityKey::signForSession(const Bytes& message, const std::string& prompt, const std::any& context)
{
    std::shared_ptr<AuthContext> auth;
    // The pointer form of any_cast gives null for an empty any or any other held type instead of
    // throwing, and the store is then asked with a null context. The type has to match exactly: a
    // std::shared_ptr<const AuthContext> would not count.
    if (const auto* held = std::any_cast<std::shared_ptr<AuthContext>>(&context)) {
        auth = *held;
    }
    auto store = KeyStore::shared();
    Lookup found = lookUp(*store, currentTag());
    if (found.status != Keychain::success || !found.key) {
        // Sent under the status domain so that CannotSign::fromDomain reads the code as a keychain
        // status; itemNotFound, for example, becomes secretGone.
        throw SigningError(Keychain::statusDomain, found.status);
    }
    KeyStore::Signed made = store->sign(*found.key, message, prompt, auth);
    if (made.signature) {
        return *made.signature;
    }
    // With neither a signature nor an error there is no domain to pass on, and the last line must
    // not dereference an empty error.
    if (!made.error) {
        throw SigningError(Keychain::statusDomain, -1);
    }
    throw SigningError(made.error->domain, made.error->code);
}

std::optional<p256::Signature> IdentityKey::parseSignature(const Bytes& signature)
{
    if (auto der = p256::Signature::fromDER(signature)) {
        return der;
    }
    return p256::Signature::fromRaw(signature);
}

// A malformed key or signature is answered with false and no exception, so a caller cannot tell it
// from a signature that does not match.
bool IdentityKey::verify(const Bytes& signature, const Bytes& message, const Bytes& publicKeyDER)
{
    if (!p256::isPublicKeyDER(publicKeyDER)) {
        return false;
    }
    auto parsed = parseSignature(signature);
    return parsed && p256::verify(*parsed, message, publicKeyDER);
}

// Works backwards from the stored flags to the policy whose accessFlags equal them. The match is
// exact: one bit more or less than a policy sets gives none.
std::optional<PresencePolicy> IdentityKey::storedPolicy()
{
    KeyStore::Attributes attributes = KeyStore::shared()->attributes(currentTag());
    if (attributes.status != Keychain::success || !attributes.access) {
        return std::nullopt;
    }
    // The signing constraint is what tells the policies apart.
    for (PresencePolicy policy : allCases<PresencePolicy>()) {
        if (accessFlags(policy) == attributes.access->flags) {
            return policy;
        }
    }
    return std::nullopt;
}

IdentityKey::AccessControlDescription IdentityKey::describeStoredAccessControl()
{
    KeyStore::Attributes attributes = KeyStore::shared()->attributes(currentTag());
    if (attributes.status != Keychain::success) {
        return {attributes.status, std::nullopt};
    }
    if (!attributes.access) {
        return {attributes.status, std::string("<no kSecAttrAccessControl>")};
    }
    // "0x", eight padded digits and the terminator take 11 of the 16 bytes for a 32-bit value; 5
    // is written as 0x00000005.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", attributes.access->flags);
    return {attributes.status, std::string("flags ") + hex + " (" + flagNames(attributes.access->flags)
                                   + "); accessible " + Keychain::rawValue(attributes.access->accessibility)};
}

} // namespace velmora

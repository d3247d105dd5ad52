/*
 * Finds, makes, removes and uses one signing key per mark in the shared key store. The tag derived
 * from the locator is the link between a mark and its key, and load, loadOrCreate and remove all
 * go through it. Signing and exporting the public half work on the key reference that loading
 * returned. Failures of the store become a Failure whose sentence is fixed when it is made.
 */
#include "VelmoraVault/Push/NoticeKey.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Platform/PresenceGate.h"

#include <map>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

constexpr std::string_view kTagPrefix = "id.velmora.noticekey.v1.";

// The only flag is private key usage, with none that asks for presence, and the key stays usable
// while the screen is locked once the device has been unlocked after a start.
KeyAccess noticeAccess()
{
    return KeyAccess{AccessFlag::privateKeyUsage, Keychain::Accessibility::afterFirstUnlockThisDeviceOnly};
}

// One lock per locator, so that two first calls for the same mark cannot
// both find no key and make two.
std::mutex& lockFor(std::string_view locator)
{
    // Guards the table alone and is released on return, so slow key making for one mark does not
    // hold up another. Entries are never erased, which keeps the returned reference valid.
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> locks;
    std::lock_guard guard(tableLock);
    auto found = locks.find(locator);
    if (found == locks.end()) found = locks.emplace(std::string(locator), std::make_unique<std::mutex>()).first;
    return *found->second;
}

std::string sentenceFor(NoticeKey::Failure::Case kind, std::int32_t status, const std::string& description)
{
    switch (kind) {
    case NoticeKey::Failure::Case::keychain:
        return "The notice key could not be reached (status " + std::to_string(status) + ").";
    case NoticeKey::Failure::Case::underlying:
        return "The notice key failed: " + description;
    case NoticeKey::Failure::Case::enclaveUnavailable:
        break;
    }
    return "This computer cannot make a notice key.";
}

} // namespace

NoticeKey::Failure::Failure(Case kind, std::int32_t status, std::string description, std::string sentence)
    : Error(std::move(sentence)), m_case(kind), m_status(status), m_description(std::move(description))
{
}

NoticeKey::Failure NoticeKey::Failure::keychain(std::int32_t status)
{
    return Failure(Case::keychain, status, "", sentenceFor(Case::keychain, status, ""));
}

NoticeKey::Failure NoticeKey::Failure::underlying(std::string description)
{
    // Built before the description is moved: inside one call the order of evaluating arguments is
    // not fixed, and the sentence could read an emptied string.
    std::string sentence = sentenceFor(Case::underlying, 0, description);
    return Failure(Case::underlying, 0, std::move(description), std::move(sentence));
}

NoticeKey::Failure NoticeKey::Failure::enclaveUnavailable()
{
    return Failure(Case::enclaveUnavailable, 0, "", sentenceFor(Case::enclaveUnavailable, 0, ""));
}

// Changing the prefix would leave existing keys unreachable, since each lookup searches for the
// whole tag. Locator "abc" gives "id.velmora.noticekey.v1.abc".
Bytes NoticeKey::tag(std::string_view locator)
{
    std::string text(kTagPrefix);
    text += locator;
    return bytesOf(text);
}

std::optional<NoticeKey> NoticeKey::load(std::string_view locator)
{
    const KeyStore::Found found = KeyStore::shared()->find(tag(locator));
    if (found.status == Keychain::itemNotFound) return std::nullopt;
    // A failed lookup must not look like a missing key, or loadOrCreate would go on to make a new
    // one.
    if (found.status != Keychain::success) throw Failure::keychain(found.status);
    if (!found.key) return std::nullopt;
    return NoticeKey{*found.key};
}

NoticeKey NoticeKey::loadOrCreate(std::string_view locator)
{
    std::lock_guard guard(lockFor(locator));
    // load takes no lock itself; the mutex is not recursive, so locking there too would deadlock.
    // A key that is found is returned before the store is asked whether it can make keys.
    if (auto existing = load(locator)) return *existing;
    const auto store = KeyStore::shared();
    if (!store->secureEnclaveAvailable()) throw Failure::enclaveUnavailable();
    KeyStore::Created made = store->create(tag(locator), noticeAccess());
    if (made.key) return NoticeKey{*made.key};
    // Another program of the group may have made it in the meantime.
    if (made.error && made.error->code == Keychain::duplicateItem) {
        if (auto existing = load(locator)) return *existing;
    }
    throw Failure::underlying(made.error ? made.error->description : "The key could not be made.");
}

void NoticeKey::remove(std::string_view locator)
{
    const Keychain::Status status = KeyStore::shared()->remove(tag(locator));
    if (status != Keychain::success && status != Keychain::itemNotFound) throw Failure::keychain(status);
}

Bytes NoticeKey::publicKeyDER() const
{
    const auto point = key.publicKeyX963();
    if (!point) throw Failure::underlying("no public half");
    // Wraps the bare curve point, 65 bytes uncompressed, in a 26-byte DER header, which gives the
    // 91 bytes.
    auto der = p256::subjectPublicKeyInfo(*point);
    if (!der) throw Failure::underlying("The public half is not a point on the curve.");
    return *der;
}

Bytes NoticeKey::sign(const Bytes& message) const
{
    KeyStore::Signed made = KeyStore::shared()->sign(key, message, "", nullptr);
    if (!made.signature) throw Failure::underlying(made.error ? made.error->description : "The signature could not be made.");
    return *made.signature;
}

} // namespace velmora

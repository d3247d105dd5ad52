/*
 * Supplies the raw texts of SignedKind and two P-256 session keys behind one interface. The
 * software key signs with a private key it holds in memory; the other asks its own in-memory store
 * to sign through a key reference. Both turn an empty result from the layer below into a
 * SessionKeyFailure, so callers get either bytes or an exception.
 */
#include "VelmoraVault/Roster/SessionKey.h"

#include "VelmoraVault/Platform/KeyStore.h"
#include "VelmoraVault/Platform/P256.h"

#include <array>
#include <atomic>

namespace velmora {

namespace {

constexpr std::array<SignedKind, 13> kinds{
    SignedKind::listVersion, SignedKind::admission, SignedKind::claim,      SignedKind::statement,
    SignedKind::challenge,   SignedKind::rekey,     SignedKind::relay,      SignedKind::pushDevice,
    SignedKind::itemsGrant,  SignedKind::read,      SignedKind::deviceKey,  SignedKind::decline,
    SignedKind::block,
};

// Texts pair with `kinds` by index, so both arrays must change together and in the same order.
// Raising the size without adding an element would pad `kinds` with listVersion and this array
// with an empty text.
constexpr std::array<std::string_view, 13> rawTexts{
    "listVersion", "admission", "claim", "statement", "challenge", "rekey",  "relay",
    "pushDevice",  "itemsGrant", "read", "deviceKey", "decline",   "block",
};

} // namespace

std::string_view rawValue(SignedKind kind)
{
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] == kind) {
            return rawTexts[i];
        }
    }
    // Reached for a value that is not in `kinds`; the caller then gets an empty text, not an
    // exception.
    return {};
}

template <> std::optional<SignedKind> fromRawValue<SignedKind>(std::string_view text)
{
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (rawTexts[i] == text) {
            return kinds[i];
        }
    }
    return std::nullopt;
}

template <> std::span<const SignedKind> allCases<SignedKind>() { return kinds; }

// Null is refused here because the other methods dereference m_key without a check.
SoftwareSessionKey::SoftwareSessionKey(std::shared_ptr<const p256::PrivateKey> key) : m_key(std::move(key))
{
    if (!m_key) {
        throw SessionKeyFailure("The signing key is missing.");
    }
}

SoftwareSessionKey SoftwareSessionKey::generate()
{
    auto made = p256::PrivateKey::generate();
    if (!made) {
        throw SessionKeyFailure("A signing key could not be made.");
    }
    return SoftwareSessionKey(std::make_shared<const p256::PrivateKey>(std::move(*made)));
}

Bytes SoftwareSessionKey::publicSPKI() const
{
    auto der = p256::subjectPublicKeyInfo(m_key->publicKeyX963());
    if (!der) {
        throw SessionKeyFailure("The signing key has no readable public key.");
    }
    return *der;
}

// Prompt text and context go unused, as this key asks no one.
Bytes SoftwareSessionKey::sessionSign(const Bytes& data, const std::string&, const std::any&) const
{
    auto signature = m_key->sign(data);
    if (!signature) {
        throw SessionKeyFailure("The signing key could not sign.");
    }
    return *signature;
}

EnclaveSessionKey::EnclaveSessionKey(std::shared_ptr<KeyStore> store, std::shared_ptr<const KeyRef> key)
    : m_store(std::move(store)), m_key(std::move(key))
{
}

EnclaveSessionKey EnclaveSessionKey::make()
{
    // The key lives only as long as its holders: a store of its own, never
    // written out, whose keys ask no one before they sign.
    auto store = std::make_shared<MemoryKeyStore>(std::make_shared<UnattendedPresenceGate>());
    KeyAccess access;
    access.flags = 0;
    access.accessibility = Keychain::Accessibility::afterFirstUnlockThisDeviceOnly;
    static std::atomic<unsigned long long> counter{0};
    // The counter is shared by all calls and raised atomically, so concurrent calls get different
    // tags: the first ends in 0, the next in 1.
    const Bytes tag = bytesOf("id.velmora.session." + std::to_string(counter.fetch_add(1)));
    KeyStore::Created made = store->create(tag, access);
    if (!made.key) {
        throw SessionKeyFailure(made.error ? made.error->description : "A session key could not be made.");
    }
    // The store is handed over with the key because sessionSign goes through it; the shared
    // pointer keeps it alive for as long as the session key or a copy exists.
    return EnclaveSessionKey(std::move(store), std::make_shared<const KeyRef>(*made.key));
}

Bytes EnclaveSessionKey::publicSPKI() const
{
    auto x963 = m_key->publicKeyX963();
    auto der = x963 ? p256::subjectPublicKeyInfo(*x963) : std::nullopt;
    if (!der) {
        throw SessionKeyFailure("The session key has no readable public key.");
    }
    return *der;
}

Bytes EnclaveSessionKey::sessionSign(const Bytes& data, const std::string& reason, const std::any&) const
{
    // The reason is passed on, but the context is not: the store gets a null pointer in its place.
    KeyStore::Signed made = m_store->sign(*m_key, data, reason, nullptr);
    if (!made.signature) {
        throw SessionKeyFailure(made.error ? made.error->description : "The session key could not sign.");
    }
    return *made.signature;
}

} // namespace velmora

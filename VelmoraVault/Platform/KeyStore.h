#pragma once

#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Support/Bytes.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// How a stored key is protected: its access-control flags (see AccessFlag)
// and when it may be used. Fixed when the key is made.
struct KeyAccess {
    std::uint32_t flags = 0;
    Keychain::Accessibility accessibility = Keychain::Accessibility::whenUnlockedThisDeviceOnly;

    friend bool operator==(const KeyAccess&, const KeyAccess&) = default;
};

// A reference to a private key in a key store. The private part is only
// reachable through KeyStore::sign. Copies share the key.
class KeyRef {
public:
    // The stored access control; none when the item was stored without one.
    const std::optional<KeyAccess>& access() const { return m_access; }
    // The 65-byte uncompressed public point; none when it cannot be derived.
    std::optional<Bytes> publicKeyX963() const;

    // The same stored key, whichever lookup found it: a file store reads a
    // fresh copy on every lookup, so keys are told apart by their public
    // points rather than by the object in memory.
    friend bool operator==(const KeyRef& a, const KeyRef& b);

private:
    friend class KeyStore;
    KeyRef(p256::PrivateKey key, std::optional<KeyAccess> access) : m_key(std::move(key)), m_access(access) {}

    p256::PrivateKey m_key;
    std::optional<KeyAccess> m_access;
};

// Private P-256 keys found by application tag, at most one per tag: the
// software stand-in for keys made in secure hardware and kept in the keychain.
// Statuses are the keychain's (Keychain::itemNotFound when a tag holds no key).
// Every operation is thread-safe.
class KeyStore {
public:
    struct Created {
        std::optional<KeyRef> key;
        std::optional<PlatformError> error;
    };
    struct Found {
        Keychain::Status status = Keychain::success;
        std::optional<KeyRef> key;
    };
    struct Attributes {
        Keychain::Status status = Keychain::success;
        // Status success with no access: the item carries no access control.
        std::optional<KeyAccess> access;
    };
    struct Signed {
        std::optional<Bytes> signature;
        std::optional<PlatformError> error;
    };
    struct Agreed {
        std::optional<Bytes> secret;
        std::optional<PlatformError> error;
    };

    // The calls a test can make fail.
    enum class Operation { create, find, attributes, remove, retag, sign, agree };

    // Keys ask `gate` before they sign; without one, the shared gate.
    explicit KeyStore(std::shared_ptr<PresenceGate> gate = nullptr) : m_gate(std::move(gate)) {}
    virtual ~KeyStore() = default;
    KeyStore(const KeyStore&) = delete;
    KeyStore& operator=(const KeyStore&) = delete;

    // Whether keys can be made in secure hardware; switchable for tests.
    bool secureEnclaveAvailable() const { return m_enclave.load(); }
    void setSecureEnclaveAvailable(bool available) { m_enclave.store(available); }

    // A new key under `tag`. Refused with Keychain::duplicateItem when the tag
    // already holds a key, so a tag never holds two.
    Created create(const Bytes& tag, const KeyAccess& access);
    Found find(const Bytes& tag);
    Attributes attributes(const Bytes& tag);
    // Keychain::itemNotFound when the tag holds no key.
    Keychain::Status remove(const Bytes& tag);
    // Moves the key under `from` to `to` in one step, replacing any key under
    // `to`: at every moment one of the two keys is stored under `to`.
    // Keychain::itemNotFound when `from` holds no key.
    Keychain::Status retag(const Bytes& from, const Bytes& to);

    // ECDSA with SHA-256 over the message, DER-encoded, after the key's
    // protection has been satisfied through the presence gate.
    Signed sign(const KeyRef& key, const Bytes& message, const std::string& prompt,
                const std::shared_ptr<AuthContext>& context);

    // ECDH of the key with a peer's uncompressed point: the 32-byte X
    // coordinate of the shared point. Each agreement asks the presence gate
    // exactly as a signature does, so a cancelled prompt is status -128.
    Agreed agree(const KeyRef& key, const Bytes& peerX963, const std::string& prompt,
                 const std::shared_ptr<AuthContext>& context);

    // A reference to a key held in memory only: never stored under a tag,
    // without access control, usable with any store's sign and agree.
    static KeyRef transient(p256::PrivateKey key) { return KeyRef(std::move(key), std::nullopt); }

    // Makes the next call of `operation` fail with `status` (once each).
    void failNext(Operation operation, Keychain::Status status);

    // The store the identity key uses. At first a file store in the default
    // keychain folder.
    static std::shared_ptr<KeyStore> shared();
    static void setShared(std::shared_ptr<KeyStore> store);

protected:
    static KeyRef makeRef(p256::PrivateKey key, std::optional<KeyAccess> access)
    {
        return KeyRef(std::move(key), access);
    }

    virtual Created doCreate(const Bytes& tag, const KeyAccess& access, const p256::PrivateKey& key) = 0;
    virtual Found doFind(const Bytes& tag) = 0;
    virtual Keychain::Status doRemove(const Bytes& tag) = 0;
    virtual Keychain::Status doRetag(const Bytes& from, const Bytes& to) = 0;

private:
    std::optional<Keychain::Status> injected(Operation operation) { return m_failures.take(operation); }
    // The presence gate's answer for one use of the key, then any failure a
    // test asked for; none means go ahead.
    std::optional<PlatformError> beforeUse(const KeyRef& key, Operation operation, const std::string& prompt,
                                           const std::shared_ptr<AuthContext>& context, const char* failure);

    std::shared_ptr<PresenceGate> m_gate;
    std::atomic<bool> m_enclave{true};
    Keychain::InjectedFailures<Operation> m_failures;
};

// Keys in files, one per tag, under a keychain folder (mode 0700); each file
// mode 0600 and written atomically. Opening the store removes the temporary
// files of writes that a killed process left in its folder.
class FileKeyStore final : public KeyStore {
public:
    // Without a folder, the default keychain folder as the environment names
    // it at the time of each call.
    explicit FileKeyStore(std::optional<std::filesystem::path> folder = std::nullopt,
                          std::shared_ptr<PresenceGate> gate = nullptr);

    std::filesystem::path folder() const;
    std::filesystem::path fileFor(const Bytes& tag) const;

protected:
    Created doCreate(const Bytes& tag, const KeyAccess& access, const p256::PrivateKey& key) override;
    Found doFind(const Bytes& tag) override;
    Keychain::Status doRemove(const Bytes& tag) override;
    Keychain::Status doRetag(const Bytes& from, const Bytes& to) override;

private:
    std::optional<std::filesystem::path> m_folder;
};

// Keys in memory, for tests and for processes without a keychain folder.
class MemoryKeyStore final : public KeyStore {
public:
    explicit MemoryKeyStore(std::shared_ptr<PresenceGate> gate = nullptr) : KeyStore(std::move(gate)) {}

    std::size_t count() const;

protected:
    Created doCreate(const Bytes& tag, const KeyAccess& access, const p256::PrivateKey& key) override;
    Found doFind(const Bytes& tag) override;
    Keychain::Status doRemove(const Bytes& tag) override;
    Keychain::Status doRetag(const Bytes& from, const Bytes& to) override;

private:
    mutable std::mutex m_lock;
    std::map<Bytes, std::pair<p256::PrivateKey, KeyAccess>> m_keys;
};

} // namespace velmora

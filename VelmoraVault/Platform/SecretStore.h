#pragma once

#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Support/Bytes.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// Generic secrets found by service and account, at most one item per pair:
// the stand-in for the keychain's generic passwords. Statuses are the
// keychain's. Every operation is thread-safe.
class SecretStore {
public:
    struct Item {
        Bytes data;
        // Given when the item is added; an update keeps it.
        Keychain::Accessibility accessibility = Keychain::Accessibility::afterFirstUnlockThisDeviceOnly;

        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Read {
        Keychain::Status status = Keychain::success;
        std::optional<Item> item;
    };

    enum class Operation { add, update, read, remove };

    SecretStore() = default;
    virtual ~SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // Keychain::duplicateItem when the pair already holds an item.
    Keychain::Status add(const std::string& service, const std::string& account, const Bytes& data,
                         Keychain::Accessibility accessibility);
    // Replaces the data; Keychain::itemNotFound when there is no item.
    Keychain::Status update(const std::string& service, const std::string& account, const Bytes& data);
    // Keychain::itemNotFound when there is no item.
    Read read(const std::string& service, const std::string& account);
    // Keychain::itemNotFound when there is no item.
    Keychain::Status remove(const std::string& service, const std::string& account);

    // Makes the next call of `operation` fail with `status` (once each).
    void failNext(Operation operation, Keychain::Status status);

    // The store the program's own secrets live in. At first a file store in
    // the default keychain folder.
    static std::shared_ptr<SecretStore> shared();
    static void setShared(std::shared_ptr<SecretStore> store);

protected:
    virtual Keychain::Status doAdd(const std::string& service, const std::string& account, const Item& item) = 0;
    virtual Keychain::Status doUpdate(const std::string& service, const std::string& account, const Bytes& data) = 0;
    virtual Read doRead(const std::string& service, const std::string& account) = 0;
    virtual Keychain::Status doRemove(const std::string& service, const std::string& account) = 0;

private:
    std::optional<Keychain::Status> injected(Operation operation) { return m_failures.take(operation); }

    Keychain::InjectedFailures<Operation> m_failures;
};

// One file per item (mode 0600, written atomically) in a keychain folder.
// Opening the store removes the temporary files of writes that a killed
// process left in its folder.
class FileSecretStore final : public SecretStore {
public:
    // Without a folder, the default keychain folder as the environment names
    // it at the time of each call.
    explicit FileSecretStore(std::optional<std::filesystem::path> folder = std::nullopt);

    std::filesystem::path folder() const;
    std::filesystem::path fileFor(const std::string& service, const std::string& account) const;

protected:
    Keychain::Status doAdd(const std::string& service, const std::string& account, const Item& item) override;
    Keychain::Status doUpdate(const std::string& service, const std::string& account, const Bytes& data) override;
    Read doRead(const std::string& service, const std::string& account) override;
    Keychain::Status doRemove(const std::string& service, const std::string& account) override;

private:
    Read readFile(const std::filesystem::path& file) const;
    // `adding` creates the file only where nothing is, not even an entry that
    // another process made since this one looked.
    Keychain::Status writeFile(const std::filesystem::path& file, const Item& item, bool adding) const;

    std::optional<std::filesystem::path> m_folder;
};

class MemorySecretStore final : public SecretStore {
protected:
    Keychain::Status doAdd(const std::string& service, const std::string& account, const Item& item) override;
    Keychain::Status doUpdate(const std::string& service, const std::string& account, const Bytes& data) override;
    Read doRead(const std::string& service, const std::string& account) override;
    Keychain::Status doRemove(const std::string& service, const std::string& account) override;

private:
    std::mutex m_lock;
    std::map<std::pair<std::string, std::string>, Item> m_items;
};

} // namespace velmora

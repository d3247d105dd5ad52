/*
 * Keeps the record's bytes behind a replaceable backend, in memory or in the keychain. Callers get
 * the backend as a shared pointer, so a swap cannot destroy one still in use. In the keychain
 * backend, a missing item is a normal outcome, while other unsuccessful statuses are thrown as
 * Failure.
 */
#include "VelmoraVault/Identity/RecordStorage.h"

#include "VelmoraVault/Platform/SecretStore.h"

namespace velmora {

std::optional<Bytes> RecordStorage::Memory::read()
{
    std::lock_guard guard(m_lock);
    return m_data;
}

void RecordStorage::Memory::write(const Bytes& data)
{
    std::lock_guard guard(m_lock);
    m_data = data;
}

void RecordStorage::Memory::remove()
{
    std::lock_guard guard(m_lock);
    m_data.reset();
}

RecordStorage::KeychainBackend::Failure::Failure(std::int32_t status)
    : Error("The identity record could not be reached in the keychain (status " + std::to_string(status) + ")."),
      m_status(status)
{
}

std::optional<Bytes> RecordStorage::KeychainBackend::read()
{
    SecretStore::Read result = SecretStore::shared()->read(service, account);
    if (result.status == Keychain::itemNotFound) {
        return std::nullopt;
    }
    if (result.status != Keychain::success) {
        throw Failure(result.status);
    }
    // A success status without an item also reads as nothing stored.
    if (!result.item) {
        return std::nullopt;
    }
    return result.item->data;
}

// Tries the update first and adds only when no item exists, so the accessibility is passed just on
// that first add. Any other update failure is thrown without trying to add.
void RecordStorage::KeychainBackend::write(const Bytes& data)
{
    auto store = SecretStore::shared();
    const Keychain::Status updated = store->update(service, account, data);
    if (updated == Keychain::success) {
        return;
    }
    if (updated != Keychain::itemNotFound) {
        throw Failure(updated);
    }
    const Keychain::Status added =
        store->add(service, account, data, Keychain::Accessibility::afterFirstUnlockThisDeviceOnly);
    if (added != Keychain::success) {
        throw Failure(added);
    }
}

void RecordStorage::KeychainBackend::remove()
{
    const Keychain::Status status = SecretStore::shared()->remove(service, account);
    if (status != Keychain::success && status != Keychain::itemNotFound) {
        throw Failure(status);
    }
}

RecordStorage::RecordStorage() : m_current(std::make_shared<KeychainBackend>()) {}

RecordStorage& RecordStorage::shared()
{
    // Initialised once even when several threads make the first call together.
    static RecordStorage storage;
    return storage;
}

std::shared_ptr<RecordStorage::Backend> RecordStorage::current() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

void RecordStorage::setCurrent(std::shared_ptr<Backend> backend)
{
    std::lock_guard guard(m_lock);
    // A null backend selects a new keychain backend, so current never returns null.
    m_current = backend ? std::move(backend) : std::make_shared<KeychainBackend>();
}

} // namespace velmora

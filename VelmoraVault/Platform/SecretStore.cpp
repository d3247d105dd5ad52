/*
 * Keeps secrets under a service and account pair, either as one JSON file per pair or in a map in
 * memory. A public call first looks for an injected failure and only without one goes on to the
 * store's own virtual method. The file store then checks the name lengths, takes a lock common to
 * all file stores in the process, and works on the file; add and update read the entry before they
 * write it. The memory store locks per instance instead. A process-wide pointer, under its own
 * lock, holds the store that the program shares.
 */
#include "VelmoraVault/Platform/SecretStore.h"

#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

#include <cerrno>

#include <unistd.h>

namespace velmora {

namespace {

// Guards only the shared pointer, not the store behind it, which does its own locking.
std::mutex g_sharedLock;
// One lock for all file stores, since two instances may use the same folder. It makes the read and
// the write of an add or update one step within this process; other processes are not held back by
// it.
std::mutex g_fileLock;

std::shared_ptr<SecretStore>& sharedStore()
{
    // The first call to either shared() or setShared() builds this file store, so its constructor
    // closes and sweeps the default folder even when setShared() replaces it at once.
    static std::shared_ptr<SecretStore> store = std::make_shared<FileSecretStore>();
    return store;
}

// Longer names would not fit a file name.
constexpr std::size_t kLongestName = 100;

// Each name is measured by itself in bytes, before the hex encoding doubles it: 100 passes, 101
// does not.
bool fits(const std::string& service, const std::string& account)
{
    return service.size() <= kLongestName && account.size() <= kLongestName;
}

} // namespace

void SecretStore::failNext(Operation operation, Keychain::Status status) { m_failures.failNext(operation, status); }

Keychain::Status SecretStore::add(const std::string& service, const std::string& account, const Bytes& data,
                                  Keychain::Accessibility accessibility)
{
    // An injected status returns before the store is touched, so a failed call leaves the items as
    // they were.
    if (auto status = injected(Operation::add)) {
        return *status;
    }
    return doAdd(service, account, Item{data, accessibility});
}

Keychain::Status SecretStore::update(const std::string& service, const std::string& account, const Bytes& data)
{
    if (auto status = injected(Operation::update)) {
        return *status;
    }
    return doUpdate(service, account, data);
}

SecretStore::Read SecretStore::read(const std::string& service, const std::string& account)
{
    if (auto status = injected(Operation::read)) {
        return Read{*status, std::nullopt};
    }
    return doRead(service, account);
}

Keychain::Status SecretStore::remove(const std::string& service, const std::string& account)
{
    if (auto status = injected(Operation::remove)) {
        return *status;
    }
    return doRemove(service, account);
}

std::shared_ptr<SecretStore> SecretStore::shared()
{
    std::lock_guard guard(g_sharedLock);
    // Returns a copy of the pointer, so a caller's store stays alive when setShared() replaces it
    // meanwhile.
    return sharedStore();
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store)
{
    std::lock_guard guard(g_sharedLock);
    // Null brings back a new file store in the default folder, so shared() never returns null.
    sharedStore() = store ? std::move(store) : std::make_shared<FileSecretStore>();
}

// --- Files -------------------------------------------------------------------

FileSecretStore::FileSecretStore(std::optional<std::filesystem::path> folder) : m_folder(std::move(folder))
{
    // A folder left open to others is closed now, not at the next write; one
    // that cannot be closed fails that write.
    std::string problem;
    closeFoldersThatExist({this->folder()}, problem);
    // Writes cut short by a killed process leave whole secrets behind in
    // their temporary files.
    AtomicFile::sweep(this->folder());
}

std::filesystem::path FileSecretStore::folder() const
{
    // Without a fixed folder the default is asked for again each time, so a later call may use
    // another folder than the one the constructor closed and swept.
    return m_folder ? *m_folder : Keychain::defaultFolder();
}

std::filesystem::path FileSecretStore::fileFor(const std::string& service, const std::string& account) const
{
    // Hex keeps slashes and other special characters out of the file name, and the hyphen can only
    // be the separator: service "ab" with account "c" gives "secret-6162-63.json".
    return folder() / ("secret-" + hexString(bytesOf(service)) + "-" + hexString(bytesOf(account)) + ".json");
}

SecretStore::Read FileSecretStore::readFile(const std::filesystem::path& file) const
{
    std::string text;
    // Missing and unreadable must stay apart: doAdd goes on to write only after itemNotFound.
    switch (readWholeFile(file, text)) {
    case FileRead::ok: break;
    case FileRead::missing: return Read{Keychain::itemNotFound, std::nullopt};
    case FileRead::unreadable: return Read{Keychain::io, std::nullopt};
    }
    const nlohmann::json json = JsonReader::parseOrDiscarded(text);
    Item item;
    // The order matters: a key must be present before it is indexed in a const object, and a
    // string before get() is called, which throws on another type. The last test also fills in
    // item.accessibility.
    if (!json.is_object() || !json.contains("data") || !json["data"].is_string() || !json.contains("accessible")
        || !json["accessible"].is_string()
        || !Keychain::accessibilityFromRawValue(json["accessible"].get<std::string>(), item.accessibility)) {
        return Read{Keychain::decode, std::nullopt};
    }
    auto data = base64Decode(json["data"].get<std::string>());
    if (!data) {
        return Read{Keychain::decode, std::nullopt};
    }
    item.data = std::move(*data);
    return Read{Keychain::success, std::move(item)};
}

Keychain::Status FileSecretStore::writeFile(const std::filesystem::path& file, const Item& item, bool adding) const
{
    std::string problem;
    if (!ensurePrivateFolder(file.parent_path(), problem)) {
        return Keychain::io;
    }
    // The data is arbitrary bytes, while dump() throws on a string that is not valid UTF-8, hence
    // the base64.
    const nlohmann::json json = {
        {"accessible", Keychain::rawValue(item.accessibility)},
        {"data", base64String(item.data)},
    };
    try {
        if (adding) {
            AtomicFile::create(file, json.dump());
        } else {
            // An entry that read through a link of the person's own is
            // written back through it, and the link stays.
            StoreFile::write(file, json.dump());
        }
    } catch (const StoreFile::LinkRefused&) {
        return Keychain::io;
    } catch (const AtomicFile::Failure& failure) {
        // Another process added the pair after doAdd found nothing there; its entry stays.
        if (adding && failure.step() == AtomicFile::Step::rename && failure.code() == EEXIST) {
            return Keychain::duplicateItem;
        }
        // After the rename the new item is in place.
        return failure.step() == AtomicFile::Step::flushFolder ? Keychain::success : Keychain::io;
    }
    return Keychain::success;
}

Keychain::Status FileSecretStore::doAdd(const std::string& service, const std::string& account, const Item& item)
{
    if (!fits(service, account)) {
        return Keychain::param;
    }
    std::lock_guard guard(g_fileLock);
    const auto file = fileFor(service, account);
    const Read existing = readFile(file);
    // A damaged file, for example, makes add return decode, and the pair stays blocked until it is
    // removed.
    if (existing.status != Keychain::itemNotFound) {
        // Something is there, readable or not: never write over it.
        return existing.status == Keychain::success ? Keychain::duplicateItem : existing.status;
    }
    return writeFile(file, item, true);
}

Keychain::Status FileSecretStore::doUpdate(const std::string& service, const std::string& account, const Bytes& data)
{
    if (!fits(service, account)) {
        // add refuses such names, so no item can exist under them.
        return Keychain::itemNotFound;
    }
    std::lock_guard guard(g_fileLock);
    const auto file = fileFor(service, account);
    Read existing = readFile(file);
    if (existing.status != Keychain::success) {
        return existing.status;
    }
    // Only the data changes; the accessibility just read is written back with it.
    existing.item->data = data;
    return writeFile(file, *existing.item, false);
}

SecretStore::Read FileSecretStore::doRead(const std::string& service, const std::string& account)
{
    if (!fits(service, account)) {
        return Read{Keychain::itemNotFound, std::nullopt};
    }
    std::lock_guard guard(g_fileLock);
    return readFile(fileFor(service, account));
}

Keychain::Status FileSecretStore::doRemove(const std::string& service, const std::string& account)
{
    if (!fits(service, account)) {
        return Keychain::itemNotFound;
    }
    std::lock_guard guard(g_fileLock);
    // The entry is not read first, so a damaged one can be removed too. unlink takes away the name
    // itself: where that is a link, the file it leads to stays.
    if (::unlink(fileFor(service, account).c_str()) != 0) {
        return errno == ENOENT ? Keychain::itemNotFound : Keychain::io;
    }
    return Keychain::success;
}

// --- Memory ------------------------------------------------------------------

Keychain::Status MemorySecretStore::doAdd(const std::string& service, const std::string& account, const Item& item)
{
    std::lock_guard guard(m_lock);
    // emplace leaves an item already under the pair unchanged and reports false.
    return m_items.emplace(std::make_pair(service, account), item).second ? Keychain::success
                                                                          : Keychain::duplicateItem;
}

Keychain::Status MemorySecretStore::doUpdate(const std::string& service, const std::string& account, const Bytes& data)
{
    std::lock_guard guard(m_lock);
    auto found = m_items.find({service, account});
    if (found == m_items.end()) {
        return Keychain::itemNotFound;
    }
    found->second.data = data;
    return Keychain::success;
}

SecretStore::Read MemorySecretStore::doRead(const std::string& service, const std::string& account)
{
    std::lock_guard guard(m_lock);
    auto found = m_items.find({service, account});
    if (found == m_items.end()) {
        return Read{Keychain::itemNotFound, std::nullopt};
    }
    // The item is copied while the lock is held, so later updates do not reach the caller's
    // result.
    return Read{Keychain::success, found->second};
}

Keychain::Status MemorySecretStore::doRemove(const std::string& service, const std::string& account)
{
    std::lock_guard guard(m_lock);
    return m_items.erase({service, account}) == 1 ? Keychain::success : Keychain::itemNotFound;
}

} // namespace velmora

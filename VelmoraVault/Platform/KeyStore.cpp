/*
 * Keeps P-256 private keys under byte tags, and signs or agrees on secrets with them. The public
 * KeyStore methods do what the stores have in common (failures armed through failNext, key
 * generation, the presence check before a key is used) and hand the storing itself to the do...
 * methods. One store writes each key to a JSON file in a private folder, the other holds them in
 * memory. Both give out KeyRefs that carry the key and its access rules, so signing and agreement
 * work from the ref without going back to the store.
 */
#include "VelmoraVault/Platform/KeyStore.h"

#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace velmora {

namespace {

std::mutex g_sharedLock;
// One lock for every file store: two stores on the same folder in one process
// must not interleave.
std::mutex g_fileLock;

// The caller must hold g_sharedLock for as long as it uses the reference, since setShared assigns
// through it. The default store is made at the first call, not at program start.
std::shared_ptr<KeyStore>& sharedStore()
{
    static std::shared_ptr<KeyStore> store = std::make_shared<FileKeyStore>();
    return store;
}

// Names longer than this would not fit a file name.
constexpr std::size_t kLongestTag = 100;

} // namespace

std::optional<Bytes> KeyRef::publicKeyX963() const
{
    Bytes point = m_key.publicKeyX963();
    if (point.empty()) {
        return std::nullopt;
    }
    return point;
}

// Two refs to the same key, read at different times, are equal through their public points.
bool operator==(const KeyRef& a, const KeyRef& b)
{
    if (a.m_key == b.m_key) {
        return true;
    }
    const auto pointA = a.publicKeyX963();
    // Without has_value, two refs that have no point would both hold none and so compare equal.
    return pointA.has_value() && pointA == b.publicKeyX963();
}

void KeyStore::failNext(Operation operation, Keychain::Status status) { m_failures.failNext(operation, status); }

// An armed failure is answered before a key is generated. The store receives a finished key, so a
// failed generation leaves nothing behind in it.
KeyStore::Created KeyStore::create(const Bytes& tag, const KeyAccess& access)
{
    if (auto status = injected(Operation::create)) {
        return Created{std::nullopt, PlatformError::status(*status, "The key could not be made.")};
    }
    auto key = p256::PrivateKey::generate();
    if (!key) {
        return Created{std::nullopt, PlatformError::status(Keychain::param, "The key could not be generated.")};
    }
    return doCreate(tag, access, *key);
}

KeyStore::Found KeyStore::find(const Bytes& tag)
{
    if (auto status = injected(Operation::find)) {
        return Found{*status, std::nullopt};
    }
    return doFind(tag);
}

// Goes through doFind and not find, so a failure armed for find does not surface here. Success
// with no access means that the key was stored without rules.
KeyStore::Attributes KeyStore::attributes(const Bytes& tag)
{
    if (auto status = injected(Operation::attributes)) {
        return Attributes{*status, std::nullopt};
    }
    Found found = doFind(tag);
    if (found.status != Keychain::success || !found.key) {
        return Attributes{found.status, std::nullopt};
    }
    return Attributes{Keychain::success, found.key->access()};
}

Keychain::Status KeyStore::remove(const Bytes& tag)
{
    if (auto status = injected(Operation::remove)) {
        return *status;
    }
    return doRemove(tag);
}

Keychain::Status KeyStore::retag(const Bytes& from, const Bytes& to)
{
    if (auto status = injected(Operation::retag)) {
        return *status;
    }
    // There is nothing to move, but the answer must still tell whether the key exists: a missing
    // one gives itemNotFound, not success.
    if (from == to) {
        return doFind(from).status;
    }
    return doRetag(from, to);
}

// The common first step of sign and agree; none means go ahead. A gate given to this store comes
// before the shared one, and a key with no recorded access is put to the gate with flags 0.
std::optional<PlatformError> KeyStore::beforeUse(const KeyRef& key, Operation operation, const std::string& prompt,
                                                const std::shared_ptr<AuthContext>& context, const char* failure)
{
    std::shared_ptr<PresenceGate> gate = m_gate ? m_gate : PresenceGate::shared();
    const std::uint32_t flags = key.access() ? key.access()->flags : 0;
    if (auto refused = gate->confirm(flags, prompt, context.get())) {
        return refused;
    }
    // Looked at only after the gate has agreed, so a refusal by the gate is what the caller sees
    // even when a failure is armed.
    if (auto status = injected(operation)) {
        return PlatformError::status(*status, failure);
    }
    return std::nullopt;
}

KeyStore::Signed KeyStore::sign(const KeyRef& key, const Bytes& message, const std::string& prompt,
                                const std::shared_ptr<AuthContext>& context)
{
    if (auto refused = beforeUse(key, Operation::sign, prompt, context, "The signature could not be made.")) {
        return Signed{std::nullopt, std::move(refused)};
    }
    // Uses the key inside the ref and looks nothing up, so removing the key from the store does
    // not stop a ref found earlier.
    auto signature = key.m_key.sign(message);
    if (!signature) {
        return Signed{std::nullopt, PlatformError::status(Keychain::param, "The signature could not be made.")};
    }
    return Signed{std::move(signature), std::nullopt};
}

KeyStore::Agreed KeyStore::agree(const KeyRef& key, const Bytes& peerX963, const std::string& prompt,
                                 const std::shared_ptr<AuthContext>& context)
{
    if (auto refused = beforeUse(key, Operation::agree, prompt, context, "The key agreement could not be made.")) {
        return Agreed{std::nullopt, std::move(refused)};
    }
    auto secret = key.m_key.sharedSecret(peerX963);
    if (!secret) {
        return Agreed{std::nullopt, PlatformError::status(Keychain::param, "The key agreement could not be made.")};
    }
    return Agreed{std::move(secret), std::nullopt};
}

std::shared_ptr<KeyStore> KeyStore::shared()
{
    std::lock_guard guard(g_sharedLock);
    return sharedStore();
}

void KeyStore::setShared(std::shared_ptr<KeyStore> store)
{
    std::lock_guard guard(g_sharedLock);
    // Null puts back a fresh file store. Callers that already hold the earlier pointer keep using
    // the earlier store.
    sharedStore() = store ? std::move(store) : std::make_shared<FileKeyStore>();
}

// --- Files -------------------------------------------------------------------

FileKeyStore::FileKeyStore(std::optional<std::filesystem::path> folder, std::shared_ptr<PresenceGate> gate)
    : KeyStore(std::move(gate)), m_folder(std::move(folder))
{
    // A folder left open to others is closed now, not at the first key made:
    // keys are read far more often than made. One that cannot be closed
    // fails the first key made in it.
    std::string problem;
    // The parameter named folder hides the method and has been moved from by now, hence
    // this->folder().
    closeFoldersThatExist({this->folder()}, problem);
    // Writes cut short by a killed process leave whole private keys behind
    // in their temporary files.
    AtomicFile::sweep(this->folder());
}

// Worked out at each call when no folder was given, so the default folder is not fixed at
// construction.
std::filesystem::path FileKeyStore::folder() const
{
    return m_folder ? *m_folder : Keychain::defaultFolder();
}

// Hex keeps tag bytes such as a slash or a zero out of the path. The longest tag, 100 bytes, gives
// 4 + 200 + 5 = 209 characters, within the usual limit of 255 for a file name.
std::filesystem::path FileKeyStore::fileFor(const Bytes& tag) const
{
    return folder() / ("key-" + hexString(tag) + ".json");
}

KeyStore::Created FileKeyStore::doCreate(const Bytes& tag, const KeyAccess& access, const p256::PrivateKey& key)
{
    if (tag.empty() || tag.size() > kLongestTag) {
        return Created{std::nullopt, PlatformError::status(Keychain::param, "The key's tag is empty or too long.")};
    }
    std::lock_guard guard(g_fileLock);
    std::string problem;
    if (!ensurePrivateFolder(folder(), problem)) {
        return Created{std::nullopt, PlatformError::status(Keychain::io, problem)};
    }
    const std::filesystem::path file = fileFor(tag);
    std::error_code error;
    // exists also returns false when the look itself fails, so error is tested as well: a folder
    // that cannot be read must not pass for a free name.
    if (std::filesystem::exists(file, error) || error) {
        return Created{std::nullopt,
                       PlatformError::status(error ? Keychain::io : Keychain::duplicateItem,
                                             error ? "The keychain folder could not be read."
                                                   : "A key with this tag already exists.")};
    }
    // doFind reads these same names and forms back; changing one here makes keys already stored
    // unreadable unless doFind still accepts the old form.
    nlohmann::json item = {
        {"accessible", Keychain::rawValue(access.accessibility)},
        {"flags", access.flags},
        {"privateKey", base64String(key.der())},
    };
    try {
        // Created without replacing: another process may have made a key
        // under this tag since the look above.
        AtomicFile::create(file, item.dump());
    } catch (const AtomicFile::Failure& failure) {
        // Another process took the name after the look above. The caller gets the same
        // duplicateItem as if the look had found it.
        if (failure.step() == AtomicFile::Step::rename && failure.code() == EEXIST) {
            return Created{std::nullopt,
                           PlatformError::status(Keychain::duplicateItem, "A key with this tag already exists.")};
        }
        if (failure.step() != AtomicFile::Step::flushFolder) {
            return Created{std::nullopt, PlatformError::status(Keychain::io, failure.sentence())};
        }
        // The key is stored; only its name's durability is in doubt.
    }
    return Created{makeRef(key, access), std::nullopt};
}

KeyStore::Found FileKeyStore::doFind(const Bytes& tag)
{
    // doCreate and doRetag put no key under such a tag, so it is reported as not found and not as
    // a bad parameter.
    if (tag.empty() || tag.size() > kLongestTag) {
        return Found{Keychain::itemNotFound, std::nullopt};
    }
    std::string text;
    {
        // Held only for the read: parsing and decoding work on the text already copied out.
        std::lock_guard guard(g_fileLock);
        switch (readWholeFile(fileFor(tag), text)) {
        case FileRead::ok: break;
        case FileRead::missing: return Found{Keychain::itemNotFound, std::nullopt};
        case FileRead::unreadable: return Found{Keychain::io, std::nullopt};
        }
    }
    const nlohmann::json item = JsonReader::parseOrDiscarded(text);
    if (!item.is_object() || !item.contains("privateKey") || !item["privateKey"].is_string()) {
        return Found{Keychain::decode, std::nullopt};
    }
    auto der = base64Decode(item["privateKey"].get<std::string>());
    auto key = der ? p256::PrivateKey::fromDER(*der) : std::nullopt;
    if (!key) {
        return Found{Keychain::decode, std::nullopt};
    }
    // A file without "flags" gives a ref with no access. Once "flags" is present, both fields must
    // be well formed: damaged rules fail the lookup, so that the key is not loaded as if it had
    // none.
    std::optional<KeyAccess> access;
    if (item.contains("flags")) {
        const auto& flags = item["flags"];
        KeyAccess read;
        // The range is checked before the cast below, which would cut 4294967296 down to 0 and so
        // lose the flags. A negative number is parsed as signed and is refused by the first test.
        if (!flags.is_number_unsigned() || flags.get<std::uint64_t>() > 0xFFFFFFFFu || !item.contains("accessible")
            || !item["accessible"].is_string()
            || !Keychain::accessibilityFromRawValue(item["accessible"].get<std::string>(), read.accessibility)) {
            return Found{Keychain::decode, std::nullopt};
        }
        read.flags = static_cast<std::uint32_t>(flags.get<std::uint64_t>());
        access = read;
    }
    return Found{Keychain::success, makeRef(*key, access)};
}

Keychain::Status FileKeyStore::doRemove(const Bytes& tag)
{
    if (tag.empty() || tag.size() > kLongestTag) {
        return Keychain::itemNotFound;
    }
    std::lock_guard guard(g_fileLock);
    // There is no look beforehand: unlink itself tells a missing key from a failure, even when
    // another process removes the file first.
    if (::unlink(fileFor(tag).c_str()) != 0) {
        return errno == ENOENT ? Keychain::itemNotFound : Keychain::io;
    }
    return Keychain::success;
}

Keychain::Status FileKeyStore::doRetag(const Bytes& from, const Bytes& to)
{
    if (from.empty() || from.size() > kLongestTag) {
        return Keychain::itemNotFound;
    }
    if (to.empty() || to.size() > kLongestTag) {
        return Keychain::param;
    }
    std::lock_guard guard(g_fileLock);
    try {
        // The file is moved without being parsed, so the access rules travel with the key.
        AtomicFile::move(fileFor(from), fileFor(to));
    } catch (const AtomicFile::Failure& failure) {
        // As in doCreate, the change has been made by this step and only its durability is in
        // doubt.
        if (failure.step() == AtomicFile::Step::flushFolder) {
            return Keychain::success;
        }
        return failure.code() == ENOENT ? Keychain::itemNotFound : Keychain::io;
    }
    return Keychain::success;
}

// --- Memory ------------------------------------------------------------------

std::size_t MemoryKeyStore::count() const
{
    std::lock_guard guard(m_lock);
    return m_keys.size();
}

KeyStore::Created MemoryKeyStore::doCreate(const Bytes& tag, const KeyAccess& access, const p256::PrivateKey& key)
{
    // Only an empty tag is refused, since the 100-byte limit belongs to file names.
    if (tag.empty()) {
        return Created{std::nullopt, PlatformError::status(Keychain::param, "The key's tag is empty or too long.")};
    }
    std::lock_guard guard(m_lock);
    // emplace leaves an existing entry untouched and reports false, so a second create cannot
    // replace the first key.
    if (!m_keys.emplace(tag, std::make_pair(key, access)).second) {
        return Created{std::nullopt, PlatformError::status(Keychain::duplicateItem, "A key with this tag already exists.")};
    }
    return Created{makeRef(key, access), std::nullopt};
}

KeyStore::Found MemoryKeyStore::doFind(const Bytes& tag)
{
    std::lock_guard guard(m_lock);
    auto found = m_keys.find(tag);
    if (found == m_keys.end()) {
        return Found{Keychain::itemNotFound, std::nullopt};
    }
    return Found{Keychain::success, makeRef(found->second.first, found->second.second)};
}

Keychain::Status MemoryKeyStore::doRemove(const Bytes& tag)
{
    std::lock_guard guard(m_lock);
    return m_keys.erase(tag) == 1 ? Keychain::success : Keychain::itemNotFound;
}

Keychain::Status MemoryKeyStore::doRetag(const Bytes& from, const Bytes& to)
{
    // An empty from needs no check of its own: no key is stored under an empty tag, so the lookup
    // below misses.
    if (to.empty()) {
        return Keychain::param;
    }
    std::lock_guard guard(m_lock);
    auto found = m_keys.find(from);
    if (found == m_keys.end()) {
        return Keychain::itemNotFound;
    }
    // Taken out before erase destroys the entry. A key already stored under the new tag is
    // replaced: with keys under A and B, retagging A to B leaves one key, the one from A.
    auto value = std::move(found->second);
    m_keys.erase(found);
    m_keys.insert_or_assign(to, std::move(value));
    return Keychain::success;
}

} // namespace velmora

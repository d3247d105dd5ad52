/*
 * Keeps each item and attachment as one record file under a private root folder, with its id,
 * version and time in plain JSON around a sealed payload. Reading goes from a size-limited file
 * read through JSON decoding to a record, and only then is the payload opened with this device's
 * wrapping key; writing seals for a list of recipients, encodes the record and stores it. The
 * plain part lets the sync code compare versions without opening anything. That code shares the
 * record, folder and trash helpers here, as well as the root, key, recipient provider and clock
 * fixed at construction. Folders are made private before new records go into them.
 */
#include "VelmoraVault/Vault/ItemStore.h"

#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Vault/ItemJson.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <cmath>


namespace velmora {

namespace fs = std::filesystem;

namespace {

// The text becomes the failure's message through the constructor below. A value outside the
// enumeration gives "unknown".
std::string_view caseName(ItemStore::Failure::Case kind)
{
    switch (kind) {
    case ItemStore::Failure::Case::notFound: return "notFound";
    case ItemStore::Failure::Case::corrupt: return "corrupt";
    case ItemStore::Failure::Case::noRecipients: return "noRecipients";
    }
    return "unknown";
}

// Makes the folder, and every folder of the application's above it, for this
// user alone, whatever the umask: the items, their attachments and the trash
// must not be listed, renamed or replaced by anyone else.
void makePrivate(const fs::path& folder)
{
    std::string problem;
    std::error_code code;
    if (!ensurePrivateFolder(folder, problem, &code)) {
        throw ItemStore::FileError(problem, code);
    }
}

// The whole file, or none when it is missing, unreadable, larger than
// `largest` or a link that is not the person's own to a file of theirs.
std::optional<Bytes> readFile(const fs::path& file, std::size_t largest)
{
    Bytes data;
    if (StoreFile::read(file, largest, data) != StoreFile::State::read) {
        return std::nullopt;
    }
    return data;
}

} // namespace

Bytes ItemStore::Encoder::encode(const nlohmann::json& value) const { return vaultjson::encode(value); }

ItemStore::Failure::Failure(Case kind) : Error(std::string(caseName(kind))), m_case(kind) {}

const Uuid& ItemStore::indexRecordID()
{
    // Parsed once, on the first call. The optional is dereferenced unchecked, so the literal must
    // stay a valid UUID.
    static const Uuid id = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    return id;
}

// Keeps only the address of the clock, which must therefore outlive the store.
ItemStore::ItemStore(fs::path root, Bytes myWrappingKey, VaultCrypto::PrivateKey key, RecipientProvider recipients,
                     const Clock& clock)
    : m_root(std::move(root)), m_myWrappingKey(std::move(myWrappingKey)), m_key(std::move(key)),
      m_recipients(std::move(recipients)), m_clock(&clock)
{
}

std::shared_ptr<ItemStore> ItemStore::openForThisDevice(RecipientProvider provider,
                                                        std::shared_ptr<AuthContext> context, const Clock& clock)
{
    // The key and its public form come first: a failure in either throws before the vault folder
    // is made.
    VaultCrypto::PrivateKey key = VaultCrypto::wrappingKey(std::move(context));
    Bytes mine = publicKeyDER(key.key);
    fs::path root = vaultFolder();
    // Every file must open on this computer: its key joins the provider's
    // list unless already there, and the provider's order is kept.
    RecipientProvider recipients = [provider = std::move(provider), mine]() {
        // Runs at every request for recipients, so a change in the provider's list counts from the
        // next sealing. With A and B from the provider and this device's key M, the result is A,
        // B, M; without a provider it is M alone, so the list is never empty. The lambda holds its
        // own copy of the key, as the original is moved into the store below.
        std::vector<Bytes> list = provider ? provider() : std::vector<Bytes>();
        if (std::find(list.begin(), list.end(), mine) == list.end()) {
            list.push_back(mine);
        }
        return list;
    };
    auto store =
        std::make_shared<ItemStore>(std::move(root), std::move(mine), std::move(key), std::move(recipients), clock);
    // The folders below are made only when first written to; those that
    // exist are closed now, as a store that is only read writes to none.
    std::string problem;
    std::error_code code;
    if (!closeFoldersThatExist({store->root() / "items", store->root() / "attachments", store->trashFolder()}, problem,
                               &code)) {
        throw FileError(problem, code);
    }
    store->sweepUnfinishedWrites();
    // A deleted item must not wait on disk for a rebuilt index to list it
    // again.
    store->finishDeletions();
    return store;
}

Bytes ItemStore::publicKeyDER(const KeyRef& key)
{
    // A key that yields no public point is reported as not found, while a point that cannot be
    // encoded is an invalid parameter.
    const auto point = key.publicKeyX963();
    if (!point) {
        throw VaultCrypto::Failure::notFound();
    }
    auto der = p256::subjectPublicKeyInfo(*point);
    if (!der) {
        throw VaultCrypto::Failure::invalidParameter("public key");
    }
    return *der;
}

fs::path ItemStore::vaultFolder()
{
    const fs::path folder = velmoraDataFolder() / "vault";
    makePrivate(folder);
    return folder;
}

std::vector<Bytes> ItemStore::recipients() const { return m_recipients ? m_recipients() : std::vector<Bytes>(); }

fs::path ItemStore::itemFile(const Uuid& id) const { return m_root / "items" / (id.lowerText() + ".sealed"); }
fs::path ItemStore::attachmentFile(const Uuid& id) const
{
    return m_root / "attachments" / (id.lowerText() + ".sealed");
}
fs::path ItemStore::indexFile() const { return m_root / "index.sealed"; }
fs::path ItemStore::trashFolder() const { return m_root / "trash"; }

void ItemStore::ensureFolders() const
{
    // The trash is left out because moveToTrash makes its own folder when first needed.
    for (const fs::path& folder : {m_root, m_root / "items", m_root / "attachments"}) {
        makePrivate(folder);
    }
}

std::size_t ItemStore::sweepUnfinishedWrites() const
{
    std::size_t removed = 0;
    for (const fs::path& folder : {m_root, m_root / "items", m_root / "attachments", trashFolder()}) {
        removed += AtomicFile::sweep(folder);
    }
    return removed;
}

Bytes ItemStore::encodeRecord(const Record& record)
{
    // The id is upper case here but lower case in file names, so a path must be built with
    // itemFile or attachmentFile, not from this text.
    nlohmann::json json = {{"id", record.id.upperText()},
                           {"version", record.version},
                           {"updatedAt", vaultjson::dateText(record.updatedAt)},
                           {"sealed", sealedJson(record.sealed)}};
    // Left out rather than written as null when absent; decodeRecord checks for the key before
    // reading it.
    if (record.headHash) {
        json["headHash"] = vaultjson::bytesText(*record.headHash);
    }
    return makeEncoder().encode(json);
}

ItemStore::Record ItemStore::decodeRecord(const Bytes& data)
{
    const nlohmann::json json = vaultjson::parse(data);
    if (!json.is_object()) {
        throw vaultjson::DecodingError("The record is not an object.");
    }
    Record record;
    record.id = vaultjson::uuidMember(json, "id");
    record.version = vaultjson::integerMember(json, "version");
    record.updatedAt = vaultjson::dateMember(json, "updatedAt");
    record.sealed = sealedFromJson(vaultjson::member(json, "sealed"));
    if (vaultjson::hasMember(json, "headHash")) {
        record.headHash = vaultjson::bytesMember(json, "headHash");
    }
    return record;
}

ItemStore::Read ItemStore::readRecord(const fs::path& file, Record& out) const
{
    const auto data = readFile(file, kMaxRecordBytes);
    if (!data) {
        return Read::unreadable;
    }
    // The caller's record is assigned only after the whole file decodes, so a failure leaves it as
    // it was.
    try {
        out = decodeRecord(*data);
    } catch (const vaultjson::DecodingError&) {
        return Read::undecodable;
    }
    return Read::ok;
}

void ItemStore::writeRecord(const fs::path& file, const Record& record) const
{
    try {
        StoreFile::write(file, encodeRecord(record));
    } catch (const StoreFile::LinkRefused& refused) {
        // A refused link is turned into the store's own FileError; other write failures pass
        // through unchanged.
        throw FileError(refused.sentence(), std::make_error_code(std::errc::operation_not_permitted));
    }
}

std::vector<Bytes> ItemStore::recipientsOrThrow(const std::optional<std::vector<Bytes>>& given) const
{
    // An empty list given by the caller throws and does not fall back to the provider: nothing may
    // be sealed for nobody.
    std::vector<Bytes> list = given ? *given : recipients();
    if (list.empty()) {
        throw Failure(Failure::Case::noRecipients);
    }
    return list;
}

VaultItem ItemStore::item(const Uuid& id) const
{
    const Record record = itemRecord(id);
    // Opened outside the try block, so a failure to unseal reaches the caller as it is; only a
    // plaintext that does not decode becomes corrupt.
    const Bytes plaintext = MultiRecipient::open(record.sealed, m_myWrappingKey, m_key);
    try {
        return itemFromJson(vaultjson::parse(plaintext));
    } catch (const vaultjson::DecodingError&) {
        throw Failure(Failure::Case::corrupt);
    }
}

ItemStore::Record ItemStore::itemRecord(const Uuid& id) const
{
    Record record;
    switch (readRecord(itemFile(id), record)) {
    case Read::ok: return record;
    // A file that is too large or a refused link also counts as not found; corrupt is kept for a
    // file that was read but did not decode.
    case Read::unreadable: throw Failure(Failure::Case::notFound);
    case Read::undecodable: break;
    }
    throw Failure(Failure::Case::corrupt);
}

AttachmentRef ItemStore::addAttachment(const Bytes& data, const std::string& filename, const std::string& mimeType)
{
    ensureFolders();
    // Fetched before anything is sealed or written, so a missing recipient leaves no attachment
    // file behind.
    const std::vector<Bytes> list = recipientsOrThrow(std::nullopt);
    // The size is that of the plaintext, not of the sealed file. Neither an item nor the index is
    // touched here: the caller has to store the returned reference in an item's field.
    AttachmentRef ref{Uuid::random(), filename, mimeType, static_cast<std::int64_t>(data.size())};
    Record record;
    record.id = ref.id;
    record.version = 1;
    record.sealed = MultiRecipient::seal(data, list, m_clock->now());
    record.updatedAt = m_clock->now();
    writeRecord(attachmentFile(ref.id), record);
    return ref;
}

Bytes ItemStore::attachmentData(const Uuid& id) const
{
    Record record;
    // Unlike itemRecord, this does not tell an undecodable file from a missing one.
    if (readRecord(attachmentFile(id), record) != Read::ok) {
        throw Failure(Failure::Case::notFound);
    }
    return MultiRecipient::open(record.sealed, m_myWrappingKey, m_key);
}

std::optional<ItemStore::Record> ItemStore::attachmentRecord(const Uuid& id) const
{
    Record record;
    if (readRecord(attachmentFile(id), record) != Read::ok) {
        return std::nullopt;
    }
    return record;
}

void ItemStore::removeAttachment(const Uuid& id) const
{
    // A file already gone or not removable is passed over in silence, and no copy goes to the
    // trash.
    std::error_code ignored;
    fs::remove(attachmentFile(id), ignored);
}

void ItemStore::moveToTrash(const Record& record, const std::string& kind, Date at) const
{
    // Writes a copy and leaves the original for the caller to replace or remove. A failure throws,
    // which lets a caller stop before the only copy is lost.
    makePrivate(trashFolder());
    const auto seconds = static_cast<std::int64_t>(std::floor(at.secondsSince1970));
    // Version 3 of an item trashed at 1700000000.9 is named "item-", its id, then
    // "-v3-1700000000.sealed". The seconds must stay the last hyphen-separated part, since
    // listing, restoring and purging take the trashing time from there.
    const std::string name = kind + "-" + record.id.lowerText() + "-v" + std::to_string(record.version) + "-"
                             + std::to_string(seconds) + ".sealed";
    writeRecord(trashFolder() / name, record);
}

} // namespace velmora

// The item store's side of the relay sync: listing records, merging remote
// records and deletions, and the trash with its restore, purge and re-seal.
#include "VelmoraVault/Vault/ItemStore.h"

#include "VelmoraVault/Vault/ItemJson.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr double kSecondsPerDay = 86400;

// The trashing time in a trash file's name: the last hyphen-separated part
// of the name without its extension, as decimal seconds since 1970.
std::optional<std::int64_t> trashSeconds(const fs::path& file)
{
    const std::string stem = file.stem().string();
    const std::size_t hyphen = stem.find_last_not_of('-');
    if (hyphen == std::string::npos) return std::nullopt;
    const std::string trimmed = stem.substr(0, hyphen + 1);
    const std::size_t start = trimmed.rfind('-');
    const std::string part = start == std::string::npos ? trimmed : trimmed.substr(start + 1);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), seconds);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return seconds;
}

std::int64_t raisedVersion(std::int64_t version)
{
    if (version == INT64_MAX) throw ItemStore::Failure(ItemStore::Failure::Case::corrupt);
    return version + 1;
}

template <class T>
void removeID(std::vector<T>& list, const Uuid& id)
{
    std::erase_if(list, [&](const T& entry) { return entry.id == id; });
}

} // namespace

std::optional<ItemStore::Record> ItemStore::readLocal(const fs::path& file) const
{
    Record record;
    if (readRecord(file, record) != Read::ok) return std::nullopt;
    return record;
}

std::vector<fs::path> ItemStore::listFolder(const fs::path& folder) const
{
    std::vector<fs::path> out;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return out;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        out.push_back(it->path());
    }
    return out;
}

bool ItemStore::replaces(const std::optional<Record>& local, const Record& remote)
{
    if (!local) return true;
    if (local->version != remote.version) return local->version < remote.version;
    // Compared as stored: records keep whole seconds on disk, so a relayed
    // time a fraction later is the same instant once written.
    return std::floor(local->updatedAt.secondsSince1970) < std::floor(remote.updatedAt.secondsSince1970);
}

void ItemStore::trashIfLosingAccess(const std::optional<Record>& local, const Record& remote,
                                    const std::string& kind) const
{
    if (local && local->sealed.hasRecipient(m_myWrappingKey) && !remote.sealed.hasRecipient(m_myWrappingKey)) {
        moveToTrash(*local, kind, m_clock->now());
    }
}

std::vector<ItemStore::Record> ItemStore::itemRecords() const
{
    std::vector<Record> out;
    for (const Summary& summary : readIndex().summaries) {
        if (auto record = readLocal(itemFile(summary.id))) out.push_back(std::move(*record));
    }
    return out;
}

std::vector<ItemStore::Record> ItemStore::attachmentRecords() const
{
    std::vector<Record> out;
    for (const fs::path& file : listFolder(m_root / "attachments")) {
        if (file.extension() != ".sealed") continue;
        if (auto record = readLocal(file)) out.push_back(std::move(*record));
    }
    return out;
}

std::int64_t ItemStore::localItemVersion(const Uuid& id, const Index* index) const
{
    std::int64_t version = 0;
    if (const auto record = readLocal(itemFile(id))) version = record->version;
    const auto scan = [&](const Index& from) {
        for (const Tombstone& tombstone : from.tombstones) {
            if (tombstone.id == id) version = std::max(version, tombstone.version);
        }
    };
    if (index) {
        scan(*index);
    } else {
        scan(readIndex());
    }
    return version;
}

bool ItemStore::applyRemoteItem(const Record& remote)
{
    ensureFolders();
    const std::optional<Record> local = readLocal(itemFile(remote.id));
    if (!replaces(local, remote)) return false;
    // A deletion recorded here stands as a local record of its version: a
    // copy at or below it is older than the deletion and must not revive the
    // item, nor drop the tombstone before it reaches the relay.
    for (const Tombstone& tombstone : readIndex().tombstones) {
        if (tombstone.id == remote.id && tombstone.version >= remote.version) return false;
    }
    trashIfLosingAccess(local, remote, "item");
    ensureFolders();
    writeRecord(itemFile(remote.id), remote);

    if (!remote.sealed.hasRecipient(m_myWrappingKey)) return true;
    VaultItem item;
    try {
        item = itemFromJson(vaultjson::parse(MultiRecipient::open(remote.sealed, m_myWrappingKey, m_key)));
    } catch (const MultiRecipient::Failure&) {
        return true;
    } catch (const VaultCrypto::Failure&) {
        return true;
    } catch (const vaultjson::DecodingError&) {
        return true;
    }
    std::int64_t indexVersion = 0;
    Index index = indexForUpdate(indexVersion);
    removeID(index.summaries, item.id);
    removeID(index.tombstones, item.id);
    index.summaries.push_back(Summary(item));
    writeIndexOver(index, recipientsOrThrow(std::nullopt), indexVersion);
    return true;
}

bool ItemStore::applyRemoteAttachment(const Record& remote)
{
    ensureFolders();
    const std::optional<Record> local = readLocal(attachmentFile(remote.id));
    if (!replaces(local, remote)) return false;
    trashIfLosingAccess(local, remote, "attachment");
    writeRecord(attachmentFile(remote.id), remote);
    return true;
}

void ItemStore::applyRemoteDeletion(const Tombstone& tombstone)
{
    const std::optional<Record> local = readLocal(itemFile(tombstone.id));
    if (local && local->version >= tombstone.version) return;
    // A deletion recorded here at the same or a later version stays: taking
    // an older one in its place would let the older copy it covers return.
    for (const Tombstone& held : readIndex().tombstones) {
        if (held.id == tombstone.id && held.version >= tombstone.version) return;
    }
    if (local) {
        try {
            moveToTrash(*local, "item", m_clock->now());
        } catch (const std::exception&) {
            // The deletion goes ahead: the relay already holds it.
        }
    }
    // As for a deletion made here: the tombstone is stored first, so that a
    // failure in between leaves a file the next opening removes rather than
    // a listed item whose file is gone.
    std::int64_t indexVersion = 0;
    Index index = indexForUpdate(indexVersion);
    removeID(index.summaries, tombstone.id);
    removeID(index.tombstones, tombstone.id);
    index.tombstones.push_back(tombstone);
    writeIndexOver(index, recipientsOrThrow(std::nullopt), indexVersion);
    removeItemFile(tombstone.id);
}

bool ItemStore::applyRemoteAttachmentDeletion(const Tombstone& tombstone)
{
    const std::optional<Record> local = readLocal(attachmentFile(tombstone.id));
    if (!local || local->version >= tombstone.version) return false;
    // Unlike an item, an attachment's earlier version is kept only if it can
    // be trashed: losing the file silently would lose the document.
    moveToTrash(*local, "attachment", m_clock->now());
    std::error_code ignored;
    fs::remove(attachmentFile(tombstone.id), ignored);
    return true;
}

std::set<Uuid> ItemStore::referencedAttachmentIDs() const
{
    std::set<Uuid> out;
    Index index;
    try {
        index = readIndex();
    } catch (const std::exception&) {
        return out;
    }
    for (const Summary& summary : index.summaries) {
        if (summary.attachmentCount <= 0) continue;
        try {
            const VaultItem found = item(summary.id);
            for (const Field& field : found.fields) {
                if (const AttachmentRef* ref = field.value.attachmentRef()) out.insert(ref->id);
            }
        } catch (const std::exception&) {
            // An item that does not open names nothing.
        }
    }
    return out;
}

std::int64_t ItemStore::adoptAttachments(const std::set<Uuid>& ids)
{
    std::int64_t written = 0;
    for (const Uuid& id : ids) {
        const auto record = readLocal(itemFile(id));
        if (!record) continue;
        if (applyRemoteAttachment(*record)) ++written;
        std::error_code ignored;
        fs::remove(itemFile(id), ignored);
    }
    return written;
}

std::vector<ItemStore::Trashed> ItemStore::trashedVersions() const
{
    std::vector<Trashed> out;
    for (const fs::path& file : listFolder(trashFolder())) {
        auto record = readLocal(file);
        if (!record) continue;
        const auto seconds = trashSeconds(file);
        if (!seconds) continue;
        out.push_back(Trashed{std::move(*record), Date{static_cast<double>(*seconds)}});
    }
    return out;
}

void ItemStore::restore(const Uuid& id)
{
    const Trashed* chosen = nullptr;
    const std::vector<Trashed> trashed = trashedVersions();
    for (const Trashed& entry : trashed) {
        if (entry.record.id != id) continue;
        if (!chosen || entry.trashedAt > chosen->trashedAt) chosen = &entry;
    }
    if (!chosen) throw Failure(Failure::Case::notFound);
    const Bytes plaintext = MultiRecipient::open(chosen->record.sealed, m_myWrappingKey, m_key);
    VaultItem restored;
    try {
        restored = itemFromJson(vaultjson::parse(plaintext));
    } catch (const vaultjson::DecodingError&) {
        throw Failure(Failure::Case::corrupt);
    }

    std::int64_t top = chosen->record.version;
    if (const auto current = readLocal(itemFile(id))) top = std::max(top, current->version);
    try {
        for (const Tombstone& tombstone : readIndex().tombstones) {
            if (tombstone.id == id) top = std::max(top, tombstone.version);
        }
    } catch (const Failure&) {
        // An index that cannot be read holds no tombstone to rise above.
    }

    Record saved = save(restored);
    // Other devices must take the restored item as the newer one, above both
    // the deletion and the version that was trashed.
    if (top >= saved.version) {
        saved.version = raisedVersion(top);
        ensureFolders();
        writeRecord(itemFile(id), saved);
    }
}

void ItemStore::purgeTrash(Date now) const
{
    const double cutoff = now.secondsSince1970 - trashRetentionDays * kSecondsPerDay;
    for (const fs::path& file : listFolder(trashFolder())) {
        const auto seconds = trashSeconds(file);
        if (seconds && static_cast<double>(*seconds) < cutoff) {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    }
}

std::int64_t ItemStore::reseal(const std::vector<Bytes>& recipients)
{
    if (recipients.empty()) throw Failure(Failure::Case::noRecipients);
    ensureFolders();
    std::int64_t count = 0;
    const auto resealOne = [&](const fs::path& file, Record record) {
        record.sealed = MultiRecipient::reseal(record.sealed, m_myWrappingKey, m_key, recipients, m_clock->now());
        record.version = raisedVersion(record.version);
        record.updatedAt = m_clock->now();
        record.headHash = m_sealedUnderHead;
        ensureFolders();
        writeRecord(file, record);
        ++count;
    };
    for (const Summary& summary : readIndex().summaries) {
        if (auto record = readLocal(itemFile(summary.id))) resealOne(itemFile(summary.id), std::move(*record));
    }
    for (const fs::path& file : listFolder(m_root / "attachments")) {
        if (file.extension() != ".sealed") continue;
        if (auto record = readLocal(file)) resealOne(file, std::move(*record));
    }
    std::int64_t indexVersion = 0;
    const Index index = indexForUpdate(indexVersion);
    writeIndexOver(index, recipients, indexVersion);
    return count;
}

} // namespace velmora

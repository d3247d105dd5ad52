// The index of the item store: summaries and tombstones, and the two
// operations that change an item together with the index.
#include "VelmoraVault/Vault/ItemStore.h"

#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Vault/ItemJson.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using namespace vaultjson;

json summaryJson(const ItemStore::Summary& summary)
{
    json out = {{"id", summary.id.upperText()},
                {"kind", std::string(rawValue(summary.kind))},
                {"title", summary.title},
                {"attachmentCount", summary.attachmentCount},
                {"updatedAt", dateText(summary.updatedAt)}};
    if (summary.issuer) {
        out["issuer"] = *summary.issuer;
    }
    if (summary.expiresOn) {
        out["expiresOn"] = dateText(*summary.expiresOn);
    }
    if (summary.independentStrength) {
        out["independentStrength"] = *summary.independentStrength;
    }
    return out;
}

ItemStore::Summary summaryFromJson(const json& object)
{
    if (!object.is_object()) {
        throw DecodingError("A summary is not an object.");
    }
    ItemStore::Summary summary;
    summary.id = uuidMember(object, "id");
    const auto kind = itemKindFromRawValue(stringMember(object, "kind"));
    if (!kind) {
        throw DecodingError("A summary's kind is not one this program knows.");
    }
    summary.kind = *kind;
    summary.title = stringMember(object, "title");
    if (hasMember(object, "issuer")) {
        summary.issuer = stringMember(object, "issuer");
    }
    if (hasMember(object, "expiresOn")) {
        summary.expiresOn = dateMember(object, "expiresOn");
    }
    if (hasMember(object, "independentStrength")) {
        summary.independentStrength = integerMember(object, "independentStrength");
    }
    summary.attachmentCount = integerMember(object, "attachmentCount");
    summary.updatedAt = dateMember(object, "updatedAt");
    return summary;
}

json indexJson(const ItemStore::Index& index)
{
    json summaries = json::array();
    for (const auto& summary : index.summaries) {
        summaries.push_back(summaryJson(summary));
    }
    json tombstones = json::array();
    for (const auto& tombstone : index.tombstones) {
        tombstones.push_back({{"id", tombstone.id.upperText()},
                              {"version", tombstone.version},
                              {"deletedAt", dateText(tombstone.deletedAt)}});
    }
    return {{"summaries", summaries}, {"tombstones", tombstones}, {"updatedAt", dateText(index.updatedAt)}};
}

ItemStore::Tombstone tombstoneFromJson(const json& tombstone)
{
    if (!tombstone.is_object()) {
        throw DecodingError("A tombstone is not an object.");
    }
    return ItemStore::Tombstone{uuidMember(tombstone, "id"), integerMember(tombstone, "version"),
                                dateMember(tombstone, "deletedAt")};
}

// Adds `tombstone` unless one of the same id at the same or a higher version
// is there already; a lower one gives way.
void mergeTombstone(std::vector<ItemStore::Tombstone>& list, const ItemStore::Tombstone& tombstone)
{
    for (ItemStore::Tombstone& held : list) {
        if (held.id != tombstone.id) continue;
        if (held.version < tombstone.version) held = tombstone;
        return;
    }
    list.push_back(tombstone);
}

ItemStore::Index indexFromJson(const json& object)
{
    if (!object.is_object()) {
        throw DecodingError("The index is not an object.");
    }
    ItemStore::Index index;
    const json& summaries = member(object, "summaries");
    const json& tombstones = member(object, "tombstones");
    if (!summaries.is_array() || !tombstones.is_array()) {
        throw DecodingError("The index's lists are not arrays.");
    }
    for (const json& summary : summaries) {
        index.summaries.push_back(summaryFromJson(summary));
    }
    for (const json& tombstone : tombstones) {
        index.tombstones.push_back(tombstoneFromJson(tombstone));
    }
    index.updatedAt = dateMember(object, "updatedAt");
    return index;
}

// The version after `current`. A stored version at the top of the range is
// not one this program wrote; counting past it would wrap around.
std::int64_t nextVersion(std::int64_t current)
{
    if (current == INT64_MAX) {
        throw ItemStore::Failure(ItemStore::Failure::Case::corrupt);
    }
    return current + 1;
}

template <class T>
void removeID(std::vector<T>& list, const Uuid& id)
{
    std::erase_if(list, [&](const T& entry) { return entry.id == id; });
}

} // namespace

ItemStore::Summary::Summary(const VaultItem& item)
    : id(item.id), kind(item.kind), title(item.title), issuer(item.issuer), expiresOn(item.expiresOn),
      updatedAt(item.updatedAt)
{
    if (const auto strongest = item.strongestIndependentProvenance()) {
        independentStrength = strongest->strength();
    }
    attachmentCount = std::count_if(item.fields.begin(), item.fields.end(), [](const Field& field) {
        return field.value.kind() == FieldValue::Case::attachment;
    });
}

ItemStore::Index ItemStore::decodeIndex(const Bytes& data)
{
    return indexFromJson(parse(data));
}

namespace {

// Whether a failure to open a sealed payload means its bytes are damaged, as
// against a key that could not be used now (a declined confirmation, a
// keychain that did not answer): those say nothing about the file.
bool damagedPayload(const VaultCrypto::Failure& failure)
{
    return failure.kind() == VaultCrypto::Failure::Case::corrupt
           || failure.kind() == VaultCrypto::Failure::Case::invalidParameter;
}

} // namespace

std::optional<VaultItem> ItemStore::openedItem(const Record& record) const
{
    if (!record.sealed.hasRecipient(m_myWrappingKey)) return std::nullopt;
    try {
        return itemFromJson(parse(MultiRecipient::open(record.sealed, m_myWrappingKey, m_key)));
    } catch (const MultiRecipient::Failure&) {
    } catch (const VaultCrypto::Failure& failure) {
        if (!damagedPayload(failure)) throw;
    } catch (const DecodingError&) {
    }
    return std::nullopt;
}

ItemStore::StoredIndex ItemStore::storedIndex() const
{
    StoredIndex out;
    std::error_code error;
    if (fs::symlink_status(indexFile(), error).type() == fs::file_type::not_found) {
        out.state = StoredIndex::State::missing;
        return out;
    }
    out.state = StoredIndex::State::damaged;
    Record record;
    if (readRecord(indexFile(), record) != Read::ok) return out;
    out.version = record.version;
    if (!record.sealed.hasRecipient(m_myWrappingKey)) return out;
    try {
        out.index = decodeIndex(MultiRecipient::open(record.sealed, m_myWrappingKey, m_key));
        out.state = StoredIndex::State::whole;
    } catch (const MultiRecipient::Failure&) {
    } catch (const VaultCrypto::Failure& failure) {
        if (!damagedPayload(failure)) throw;
    } catch (const DecodingError&) {
    }
    if (out.state == StoredIndex::State::whole) out.outlived = dropOutlivedTombstones(out.index);
    return out;
}

bool ItemStore::outlives(const Tombstone& tombstone) const
{
    Record record;
    return readRecord(itemFile(tombstone.id), record) == Read::ok && record.version > tombstone.version;
}

bool ItemStore::dropOutlivedTombstones(Index& index) const
{
    std::vector<Uuid> outlived;
    for (const Tombstone& tombstone : index.tombstones) {
        if (outlives(tombstone)) outlived.push_back(tombstone.id);
    }
    for (const Uuid& id : outlived) {
        removeID(index.tombstones, id);
        if (std::any_of(index.summaries.begin(), index.summaries.end(),
                        [&](const Summary& summary) { return summary.id == id; }))
            continue;
        // Appended, as the write that was cut short would have; an item that
        // does not open here is counted among the unopened when listed.
        Record record;
        std::optional<VaultItem> item;
        if (readRecord(itemFile(id), record) == Read::ok) item = openedItem(record);
        if (item) index.summaries.push_back(Summary(*item));
    }
    return !outlived.empty();
}

std::vector<ItemStore::Tombstone> ItemStore::salvagedTombstones() const
{
    std::vector<Tombstone> found;
    // The damaged index first, then every copy of an earlier damaged one that
    // was set aside: any of them that still opens here gives back each of its
    // tombstones that reads, whatever else in it does not.
    std::vector<fs::path> sources = StoreFile::keptUnreadable(indexFile());
    sources.insert(sources.begin(), indexFile());
    for (const fs::path& source : sources) {
        Record record;
        if (readRecord(source, record) != Read::ok || !record.sealed.hasRecipient(m_myWrappingKey)) continue;
        json plaintext;
        try {
            plaintext = parse(MultiRecipient::open(record.sealed, m_myWrappingKey, m_key));
        } catch (const MultiRecipient::Failure&) {
            continue;
        } catch (const VaultCrypto::Failure& failure) {
            if (!damagedPayload(failure)) throw;
            continue;
        } catch (const DecodingError&) {
            continue;
        }
        if (!plaintext.is_object() || !plaintext.contains("tombstones") || !plaintext["tombstones"].is_array()) continue;
        for (const json& tombstone : plaintext["tombstones"]) {
            try {
                mergeTombstone(found, tombstoneFromJson(tombstone));
            } catch (const DecodingError&) {
            }
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Tombstone& a, const Tombstone& b) { return a.deletedAt < b.deletedAt; });
    return found;
}

ItemStore::Index ItemStore::rebuiltIndex(std::int64_t& unopenedItems) const
{
    Index rebuilt{{}, salvagedTombstones(), m_clock->now()};
    dropOutlivedTombstones(rebuilt);
    addUnlistedItems(rebuilt, unopenedItems);
    return rebuilt;
}

void ItemStore::removeItemFile(const Uuid& id) const
{
    if (::unlink(itemFile(id).c_str()) == 0 || errno == ENOENT) return;
    const int error = errno;
    throw FileError("The detail is deleted, but its file could not be removed yet. Velmora removes it the next "
                    "time it opens your details.",
                    std::error_code(error, std::generic_category()));
}

std::size_t ItemStore::finishDeletions()
{
    StoredIndex stored = storedIndex();
    const std::vector<Tombstone> tombstones =
        stored.state == StoredIndex::State::whole ? stored.index.tombstones : salvagedTombstones();
    std::size_t removed = 0;
    for (const Tombstone& tombstone : tombstones) {
        struct stat info {};
        if (::lstat(itemFile(tombstone.id).c_str(), &info) != 0) continue;
        // A record above its tombstone is a save after the deletion whose
        // index was not yet written: that item lives.
        if (outlives(tombstone)) continue;
        try {
            removeItemFile(tombstone.id);
            ++removed;
        } catch (const FileError&) {
            // Still listed as deleted, so never shown; tried again at the
            // next opening.
        }
    }
    // Every reading already lists an item saved again after its deletion;
    // the index on disk is brought up to date too, so that the relay sync
    // sends the item and not the deletion. A write that fails is tried
    // again at the next opening.
    if (stored.state == StoredIndex::State::whole && stored.outlived) {
        try {
            writeIndexOver(stored.index, recipientsOrThrow(std::nullopt), stored.version);
        } catch (const std::exception&) {
        }
    }
    return removed;
}

void ItemStore::addUnlistedItems(Index& index, std::int64_t& unopenedItems) const
{
    unopenedItems = 0;
    std::set<std::string> known;
    for (const Summary& summary : index.summaries) known.insert(summary.id.lowerText() + ".sealed");
    // A file beside a tombstone is a deletion cut short before the file went
    // (a tombstone that a later save outlives has been dropped already).
    for (const Tombstone& tombstone : index.tombstones) known.insert(tombstone.id.lowerText() + ".sealed");
    std::vector<Summary> found;
    for (const fs::path& file : listFolder(m_root / "items")) {
        if (file.extension() != ".sealed" || known.contains(file.filename().string())) continue;
        Record record;
        std::optional<VaultItem> item;
        if (readRecord(file, record) == Read::ok) item = openedItem(record);
        if (item) {
            found.push_back(Summary(*item));
        } else {
            ++unopenedItems;
        }
    }
    // Saves append, so the stored order is the order of change.
    std::sort(found.begin(), found.end(), [](const Summary& a, const Summary& b) {
        if (a.updatedAt != b.updatedAt) return a.updatedAt < b.updatedAt;
        return a.id.lowerText() < b.id.lowerText();
    });
    index.summaries.insert(index.summaries.end(), found.begin(), found.end());
}

ItemStore::Index ItemStore::readIndex() const
{
    StoredIndex stored = storedIndex();
    if (stored.state == StoredIndex::State::whole) return std::move(stored.index);
    // Without an index that opens, every item would vanish from the list
    // while its file stays on disk: the list is drawn from the files instead,
    // less those of the deletions that can still be told.
    std::int64_t ignored = 0;
    return rebuiltIndex(ignored);
}

ItemStore::Listing ItemStore::listing() const
{
    Listing out;
    StoredIndex stored = storedIndex();
    Index index;
    if (stored.state == StoredIndex::State::whole) {
        index = std::move(stored.index);
        // The index holds no summary for an item this computer cannot open,
        // so those are counted from the files at every listing, not only
        // while the index is being rebuilt.
        addUnlistedItems(index, out.unopenedItems);
    } else {
        index = rebuiltIndex(out.unopenedItems);
    }
    out.summaries = std::move(index.summaries);
    std::stable_sort(out.summaries.begin(), out.summaries.end(),
                     [](const Summary& a, const Summary& b) { return a.updatedAt > b.updatedAt; });
    return out;
}

ItemStore::Index ItemStore::indexForUpdate()
{
    std::int64_t ignored = 0;
    return indexForUpdate(ignored);
}

ItemStore::Index ItemStore::indexForUpdate(std::int64_t& currentVersion)
{
    StoredIndex stored = storedIndex();
    currentVersion = stored.version;
    if (stored.state == StoredIndex::State::whole) return std::move(stored.index);
    // Read before the damaged index is set aside, which may move it.
    std::int64_t ignored = 0;
    Index rebuilt = rebuiltIndex(ignored);
    if (stored.state == StoredIndex::State::damaged) {
        // What does not open here may still be whole for the device that
        // sealed it, or hold tombstones no item file can give back: it is
        // kept beside the new index rather than written over.
        StoreFile::keepUnreadable(indexFile(), kMaxRecordBytes, [this](std::string_view bytes) {
            try {
                const Record record = decodeRecord(Bytes(bytes.begin(), bytes.end()));
                if (!record.sealed.hasRecipient(m_myWrappingKey)) return false;
                decodeIndex(MultiRecipient::open(record.sealed, m_myWrappingKey, m_key));
                return true;
            } catch (const MultiRecipient::Failure&) {
            } catch (const VaultCrypto::Failure& failure) {
                if (!damagedPayload(failure)) throw;
            } catch (const DecodingError&) {
            }
            return false;
        });
    }
    // The change must not write an index that lists only itself: every item
    // this computer can open is listed again first, and every deletion that
    // could be recovered stays.
    return rebuilt;
}

void ItemStore::writeIndex(const Index& index, const std::optional<std::vector<Bytes>>& given)
{
    const std::vector<Bytes> list = recipientsOrThrow(given);
    Record current;
    const std::int64_t version = readRecord(indexFile(), current) == Read::ok ? current.version : 0;
    writeIndexOver(index, list, version);
}

void ItemStore::writeIndexOver(const Index& index, const std::vector<Bytes>& list, std::int64_t version)
{
    Index copy = index;
    copy.updatedAt = m_clock->now();
    Record record;
    record.id = indexRecordID();
    record.sealed = MultiRecipient::seal(makeEncoder().encode(indexJson(copy)), list, m_clock->now());
    record.version = nextVersion(version);
    record.updatedAt = copy.updatedAt;
    ensureFolders();
    writeRecord(indexFile(), record);
}

std::vector<ItemStore::Summary> ItemStore::summaries() const { return listing().summaries; }

std::vector<ItemStore::Tombstone> ItemStore::tombstones() const { return readIndex().tombstones; }

ItemStore::Record ItemStore::save(const VaultItem& item)
{
    ensureFolders();
    const std::vector<Bytes> list = recipientsOrThrow(std::nullopt);
    // The index is read before anything is written, so that an index that
    // cannot be updated stops the save with nothing half done.
    std::int64_t indexVersion = 0;
    Index index = indexForUpdate(indexVersion);

    VaultItem copy = item;
    copy.updatedAt = m_clock->now();

    // A save after a deletion must rise above the tombstone the relay keeps,
    // or the next sync would take the deletion as the newer change.
    std::int64_t previous = 0;
    Record current;
    if (readRecord(itemFile(item.id), current) == Read::ok) {
        previous = current.version;
    }
    for (const Tombstone& tombstone : index.tombstones) {
        if (tombstone.id == item.id) {
            previous = std::max(previous, tombstone.version);
        }
    }

    const Bytes plaintext = makeEncoder().encode(itemJson(copy));
    Record record;
    record.id = item.id;
    record.sealed = MultiRecipient::seal(plaintext, list, m_clock->now());
    record.version = nextVersion(previous);
    record.updatedAt = copy.updatedAt;
    record.headHash = m_sealedUnderHead;
    ensureFolders();
    writeRecord(itemFile(item.id), record);

    removeID(index.summaries, item.id);
    index.summaries.push_back(Summary(copy));
    removeID(index.tombstones, item.id);
    writeIndexOver(index, list, indexVersion);
    return record;
}

void ItemStore::deleteItem(const Uuid& id)
{
    Record current;
    const std::int64_t last = readRecord(itemFile(id), current) == Read::ok ? current.version : 0;
    const std::vector<Bytes> list = recipientsOrThrow(std::nullopt);
    std::int64_t indexVersion = 0;
    Index index = indexForUpdate(indexVersion);
    removeID(index.summaries, id);
    removeID(index.tombstones, id);
    index.tombstones.push_back(Tombstone{id, nextVersion(last), m_clock->now()});
    // The tombstone is stored before the file goes: a failure in between
    // leaves the item listed and whole rather than listed and missing, and
    // a file left behind is removed at the next opening.
    writeIndexOver(index, list, indexVersion);
    removeItemFile(id);
}

} // namespace velmora

// The index of the item store: summaries and tombstones, and the two
// operations that change an item together with the index.
#include "VelmoraVault/Vault/ItemStore.h"

#include "VelmoraVault/Vault/ItemJson.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>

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
        if (!tombstone.is_object()) {
            throw DecodingError("A tombstone is not an object.");
        }
        index.tombstones.push_back(ItemStore::Tombstone{uuidMember(tombstone, "id"), integerMember(tombstone, "version"),
                                                        dateMember(tombstone, "deletedAt")});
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

bool ItemStore::indexMissing() const
{
    std::error_code error;
    const fs::file_status status = fs::symlink_status(indexFile(), error);
    return status.type() == fs::file_type::not_found;
}

ItemStore::Index ItemStore::rebuiltIndex(std::int64_t& unopenedItems) const
{
    unopenedItems = 0;
    Index index{{}, {}, m_clock->now()};
    for (const fs::path& file : listFolder(m_root / "items")) {
        if (file.extension() != ".sealed") continue;
        Record record;
        if (readRecord(file, record) != Read::ok || !record.sealed.hasRecipient(m_myWrappingKey)) {
            ++unopenedItems;
            continue;
        }
        try {
            index.summaries.push_back(
                Summary(itemFromJson(parse(MultiRecipient::open(record.sealed, m_myWrappingKey, m_key)))));
        } catch (const MultiRecipient::Failure&) {
            ++unopenedItems;
        } catch (const VaultCrypto::Failure& failure) {
            // A declined confirmation opens nothing more: the items are not
            // damaged, and must not be counted as if they were.
            if (failure.kind() == VaultCrypto::Failure::Case::denied) throw;
            ++unopenedItems;
        } catch (const DecodingError&) {
            ++unopenedItems;
        }
    }
    // Saves append, so the stored order is the order of change.
    std::sort(index.summaries.begin(), index.summaries.end(), [](const Summary& a, const Summary& b) {
        if (a.updatedAt != b.updatedAt) return a.updatedAt < b.updatedAt;
        return a.id.lowerText() < b.id.lowerText();
    });
    return index;
}

ItemStore::Index ItemStore::readIndex() const { return readIndex(nullptr); }

ItemStore::Listing ItemStore::listing() const
{
    Listing out;
    out.summaries = readIndex(&out.unopenedItems).summaries;
    std::stable_sort(out.summaries.begin(), out.summaries.end(),
                     [](const Summary& a, const Summary& b) { return a.updatedAt > b.updatedAt; });
    return out;
}

ItemStore::Index ItemStore::readIndex(std::int64_t* unopenedItems) const
{
    const Index empty{{}, {}, m_clock->now()};
    if (unopenedItems != nullptr) *unopenedItems = 0;
    if (indexMissing()) {
        // Without its index every item would vanish from the list while its
        // file stays on disk.
        std::int64_t unopened = 0;
        Index rebuilt = rebuiltIndex(unopened);
        if (unopenedItems != nullptr) *unopenedItems = unopened;
        return rebuilt;
    }
    Record record;
    switch (readRecord(indexFile(), record)) {
    case Read::unreadable: return empty;
    case Read::undecodable: throw Failure(Failure::Case::corrupt);
    case Read::ok: break;
    }
    if (!record.sealed.hasRecipient(m_myWrappingKey)) {
        return empty;
    }
    try {
        return decodeIndex(MultiRecipient::open(record.sealed, m_myWrappingKey, m_key));
    } catch (const MultiRecipient::Failure&) {
    } catch (const VaultCrypto::Failure&) {
    } catch (const DecodingError&) {
    }
    return empty;
}

ItemStore::Index ItemStore::indexForUpdate()
{
    std::int64_t ignored = 0;
    return indexForUpdate(ignored);
}

ItemStore::Index ItemStore::indexForUpdate(std::int64_t& currentVersion)
{
    currentVersion = 0;
    if (indexMissing()) {
        // The change must not write an index that lists only itself: every
        // item this computer can open is listed again first.
        std::int64_t unopened = 0;
        return rebuiltIndex(unopened);
    }
    Record record;
    switch (readRecord(indexFile(), record)) {
    case Read::unreadable:
        // There is something there that could not be read: replacing it
        // would lose it.
        throw Failure(Failure::Case::notFound);
    case Read::undecodable: throw Failure(Failure::Case::corrupt);
    case Read::ok: break;
    }
    currentVersion = record.version;
    if (!record.sealed.hasRecipient(m_myWrappingKey)) {
        moveToTrash(record, "index", m_clock->now());
        return Index{{}, {}, m_clock->now()};
    }
    const Bytes plaintext = MultiRecipient::open(record.sealed, m_myWrappingKey, m_key);
    try {
        return indexFromJson(parse(plaintext));
    } catch (const DecodingError&) {
        throw Failure(Failure::Case::corrupt);
    }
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
    // leaves the item listed and whole rather than listed and missing.
    writeIndexOver(index, list, indexVersion);
    std::error_code ignored;
    fs::remove(itemFile(id), ignored);
}

} // namespace velmora

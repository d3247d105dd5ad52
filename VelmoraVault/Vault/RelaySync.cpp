// One run of the sealed-item sync: the relay's listing against the store's
// files, record by record, by version alone. Nothing here opens a payload.
#include "VelmoraVault/Vault/SyncClient.h"

#include "VelmoraVault/Vault/VaultJson.h"

#include <map>
#include <set>

namespace velmora {

SyncClient::Report SyncClient::sync(ItemStore& store) const { return sync(store, std::nullopt, true); }

SyncClient::Report SyncClient::sync(ItemStore& store, const std::optional<RelayCheck>& relayCheck,
                                    bool includeAttachments) const
{
    Report report;

    // 1. One listing; the first entry of an id stands for it.
    const std::vector<RemoteRecord> listing = listBlobs();
    std::map<Uuid, const RemoteRecord*> relayIndex;
    for (const RemoteRecord& entry : listing) relayIndex.emplace(entry.id, &entry);

    // 2. Attachment ids known before anything is pulled.
    std::set<Uuid> knownAttachments;
    if (includeAttachments) {
        for (const auto& record : store.attachmentRecords()) knownAttachments.insert(record.id);
        knownAttachments.merge(store.referencedAttachmentIDs());
    }

    // A deletion made here is a local record of its version: the relay's copy
    // at or below it must neither be fetched nor bring the item back, and the
    // tombstone pass then carries the deletion to the relay. An index that
    // cannot be read holds no tombstones; the passes that need it fail later.
    std::map<Uuid, std::int64_t> tombstones;
    try {
        for (const auto& tombstone : store.readIndex().tombstones) {
            auto& version = tombstones[tombstone.id];
            version = std::max(version, tombstone.version);
        }
    } catch (const ItemStore::Failure&) {
    }

    // 3. Pull pass.
    for (const RemoteRecord& entry : listing) {
        const bool isAttachment = includeAttachments && knownAttachments.contains(entry.id);
        std::optional<std::int64_t> local;
        if (auto record = isAttachment ? store.attachmentRecord(entry.id) : std::optional<ItemStore::Record>()) {
            local = record->version;
        } else if (!isAttachment) {
            try {
                local = store.itemRecord(entry.id).version;
            } catch (const ItemStore::Failure&) {
            }
            if (const auto found = tombstones.find(entry.id); found != tombstones.end()) {
                local = std::max(local.value_or(0), found->second);
            }
        }

        const std::int64_t base = local.value_or(0);
        if (entry.version > base && entry.version - base > maxVersionJump) {
            ++report.refused;
            continue;
        }

        if (entry.deleted) {
            if (relayCheck
                && (!entry.provenance || !entry.provenance->verify(m_locator, std::nullopt, true, relayCheck->chain))) {
                ++report.refused;
                continue;
            }
            if (!local || *local >= entry.version) continue;
            const ItemStore::Tombstone tombstone{entry.id, entry.version, entry.updatedAt};
            if (isAttachment) {
                if (store.applyRemoteAttachmentDeletion(tombstone)) ++report.deletedLocally;
            } else {
                store.applyRemoteDeletion(tombstone);
                tombstones[entry.id] = entry.version;
                ++report.deletedLocally;
            }
            continue;
        }

        if (local && *local >= entry.version) continue;
        const auto fetched = fetchBlob(entry.id);
        if (!fetched) continue;
        if (relayCheck) {
            const std::string hash = contentHash(fetched->recordText);
            if (!fetched->provenance || !fetched->provenance->verify(m_locator, hash, false, relayCheck->chain)) {
                ++report.refused;
                continue;
            }
        }
        if (isAttachment) {
            if (store.applyRemoteAttachment(fetched->record)) ++report.attachments;
        } else if (store.applyRemoteItem(fetched->record)) {
            ++report.pulled;
            if (!fetched->record.sealed.hasRecipient(store.myWrappingKey())) ++report.unreadable;
        }
    }

    // 4. Attachment catch-up: records that arrived as items before the item
    // that refers to them.
    if (includeAttachments) {
        std::set<Uuid> newlyReferenced;
        for (const Uuid& id : store.referencedAttachmentIDs()) {
            if (!knownAttachments.contains(id)) newlyReferenced.insert(id);
        }
        if (!newlyReferenced.empty()) {
            const std::int64_t moved = store.adoptAttachments(newlyReferenced);
            report.attachments += moved;
            report.pulled = std::max<std::int64_t>(0, report.pulled - moved);
        }
    }

    // 5. Push pass: what the relay holds at a lower version, or not at all.
    const auto relayHasAtLeast = [&](const Uuid& id, std::int64_t version) {
        const auto found = relayIndex.find(id);
        return found != relayIndex.end() && found->second->version >= version;
    };
    std::vector<std::pair<ItemStore::Record, bool>> pushList;
    for (auto& record : store.itemRecords()) pushList.emplace_back(std::move(record), false);
    if (includeAttachments) {
        for (auto& record : store.attachmentRecords()) pushList.emplace_back(std::move(record), true);
    }
    for (const auto& [record, isAttachment] : pushList) {
        if (relayHasAtLeast(record.id, record.version)) continue;
        if (recordText(record).size() > maxRecordBytes) {
            ++report.tooLarge;
            continue;
        }
        pushRecord(record, m_clock->now());
        ++(isAttachment ? report.attachments : report.pushed);
    }

    // 6. Tombstone pass: deletions the relay has not seen.
    for (const auto& tombstone : store.readIndex().tombstones) {
        if (relayHasAtLeast(tombstone.id, tombstone.version)) continue;
        pushTombstone(tombstone, m_clock->now());
        ++report.pushed;
    }
    return report;
}

} // namespace velmora

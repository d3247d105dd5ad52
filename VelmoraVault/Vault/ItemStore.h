#pragma once

#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"
#include "VelmoraVault/Vault/MultiRecipient.h"
#include "VelmoraVault/Vault/VaultCrypto.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace velmora {

// The person's items, their attachments and an index of them in one folder.
// Every file is a record: a small JSON document with a version, a time and a
// payload sealed for every recipient device. The store keeps no cache and
// takes no locks: every operation reads and writes the folder afresh, and its
// callers run one operation on a folder at a time.
//
//   index.sealed              the index (summaries and tombstones)
//   items/<id>.sealed         one record per item
//   attachments/<id>.sealed   one record per attachment
//   trash/                    earlier versions set aside
//
// Ids are lower case in file names and upper case inside the JSON.
class ItemStore {
public:
    using RecipientProvider = std::function<std::vector<Bytes>()>;

    // One file of the store.
    struct Record {
        Uuid id;
        std::int64_t version = 0;
        Date updatedAt;
        MultiRecipient::Sealed sealed;
        std::optional<Bytes> headHash;

        friend bool operator==(const Record&, const Record&) = default;
    };

    // One item's entry in the index: enough to list it without opening it.
    struct Summary {
        Uuid id;
        ItemKind kind = ItemKind::secureNote;
        std::string title;
        std::optional<std::string> issuer;
        std::optional<Date> expiresOn;
        // Strength of the strongest independent provenance; none when no
        // field has one.
        std::optional<std::int64_t> independentStrength;
        std::int64_t attachmentCount = 0;
        Date updatedAt;

        explicit Summary(const VaultItem& item);
        Summary() = default;
        friend bool operator==(const Summary&, const Summary&) = default;
    };

    // A deleted item. Its version stands above the record it removed, so that
    // the relay sync lets the deletion win over older copies.
    struct Tombstone {
        Uuid id;
        std::int64_t version = 0;
        Date deletedAt;

        friend bool operator==(const Tombstone&, const Tombstone&) = default;
    };

    struct Index {
        std::vector<Summary> summaries;
        std::vector<Tombstone> tombstones;
        Date updatedAt;

        friend bool operator==(const Index&, const Index&) = default;
    };

    // No text of its own: callers choose their words.
    class Failure : public Error {
    public:
        enum class Case { notFound, corrupt, noRecipients };
        explicit Failure(Case kind);
        Case kind() const { return m_case; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_case == b.m_case; }

    private:
        Case m_case;
    };

    // A folder or file of the store could not be made, listed, read or
    // removed. Failed writes throw AtomicFile::Failure.
    class FileError : public Error {
    public:
        FileError(std::string sentence, std::error_code code) : Error(std::move(sentence)), m_code(code) {}
        std::error_code code() const { return m_code; }

    private:
        std::error_code m_code;
    };

    // The JSON encoder of the store's files, which the recovery kit and the
    // relay sync share: compact, keys sorted at every level, instants as
    // whole-second UTC text, bytes as padded standard base64, UUIDs upper
    // case, absent optionals left out, "/" written "\/". A value holding a
    // number that is not finite throws vaultjson::EncodingError and gives
    // nothing.
    struct Encoder {
        Bytes encode(const nlohmann::json& value) const;
    };
    static Encoder makeEncoder() { return Encoder{}; }

    // The fixed id of the index record.
    static const Uuid& indexRecordID();

    // Makes a store; touches no file.
    ItemStore(std::filesystem::path root, Bytes myWrappingKey, VaultCrypto::PrivateKey key,
              RecipientProvider recipients, const Clock& clock = SystemClock::shared());

    // Opens this computer's store: finds or makes the wrapping key (passing
    // `context` on), derives `myWrappingKey` from it, makes sure the vault
    // folder exists and removes what writes killed before they finished left
    // behind. Every file it seals is sealed for the provider's keys and
    // always for this computer. Throws VaultCrypto::Failure or FileError; a
    // cancelled lookup makes no folder.
    static std::shared_ptr<ItemStore> openForThisDevice(RecipientProvider provider,
                                                        std::shared_ptr<AuthContext> context = nullptr,
                                                        const Clock& clock = SystemClock::shared());
    // The 91-byte DER public key of a P-256 key. Throws VaultCrypto::Failure.
    static Bytes publicKeyDER(const KeyRef& key);
    // $XDG_DATA_HOME/velmora/vault, made when missing; it and the data
    // folder above it are left for this user alone (mode 0700) whatever the
    // umask, an existing folder open to others included. Throws FileError.
    static std::filesystem::path vaultFolder();

    // A record as the encoder writes it, and its strict reading (throws
    // vaultjson::DecodingError).
    static Bytes encodeRecord(const Record& record);
    static Record decodeRecord(const Bytes& data);
    // An opened index record's JSON, read strictly (throws
    // vaultjson::DecodingError).
    static Index decodeIndex(const Bytes& data);

    const std::filesystem::path& root() const { return m_root; }
    const Bytes& myWrappingKey() const { return m_myWrappingKey; }
    const VaultCrypto::PrivateKey& key() const { return m_key; }
    // Later uses of this computer's key go through `context`, the
    // confirmation given for the act at hand, rather than the one the store
    // was opened with. Not while another thread uses the store.
    void useContext(std::shared_ptr<AuthContext> context) { m_key.context = std::move(context); }
    // Copied into the headHash of every item record that save writes.
    const std::optional<Bytes>& sealedUnderHead() const { return m_sealedUnderHead; }
    void setSealedUnderHead(std::optional<Bytes> value) { m_sealedUnderHead = std::move(value); }
    // The recipients of the next seal: the provider's keys, then this
    // computer's key unless the provider already named it.
    std::vector<Bytes> recipients() const;

    // Makes the store folder with "items" and "attachments", each for this
    // user alone (mode 0700) whatever the umask. Throws FileError.
    void ensureFolders() const;
    // Removes from every folder of the store the temporary files of writes
    // that never finished (their process was killed): each is a sealed copy
    // of an old record, the index's titles included. Writes still running
    // are left alone. Returns how many were removed; never throws.
    std::size_t sweepUnfinishedWrites() const;

    // Items and attachments.
    VaultItem item(const Uuid& id) const;
    Record itemRecord(const Uuid& id) const;
    AttachmentRef addAttachment(const Bytes& data, const std::string& filename, const std::string& mimeType);
    Bytes attachmentData(const Uuid& id) const;
    std::optional<Record> attachmentRecord(const Uuid& id) const;
    void removeAttachment(const Uuid& id) const;

    // The index as this computer can read it. When there is none, or what is
    // there does not open here (unreadable, not a record, not sealed for this
    // computer, not opening or not decoding), its summaries are drawn from
    // the item files this computer can open (see Listing), and its tombstones
    // from every copy of it that opens here whatever else in it is damaged
    // (the index itself, or one set aside earlier); tombstones of an index
    // that opens nowhere are lost, but the files they stood for are gone. A
    // tombstone whose item file holds a record above its version (a write
    // after the deletion, cut short before the index) is left out either
    // way, and that item listed: the newer write wins, as in a merge. A
    // confirmation declined while files are opened throws VaultCrypto's
    // `denied`, as nothing could be listed.
    Index readIndex() const;
    // The index a change starts from: as readIndex, and an index that is
    // there but does not open here is first set aside beside it by
    // StoreFile::keepUnreadable, never written over, so no summary or
    // tombstone in it is lost. The change that follows writes an index of
    // every item this computer can open.
    Index indexForUpdate();
    void writeIndex(const Index& index, const std::optional<std::vector<Bytes>>& recipients = std::nullopt);
    // Newest first; equal times keep their stored order.
    std::vector<Summary> summaries() const;

    // The summaries with what could not be listed. Every item file that the
    // index does not list (an index that does not open lists none) is opened:
    // an item that opens is listed from it, the others are left where they
    // are and counted in `unopenedItems` for as long as they stay.
    struct Listing {
        std::vector<Summary> summaries;
        std::int64_t unopenedItems = 0;
    };
    Listing listing() const;
    std::vector<Tombstone> tombstones() const;

    // Seals and writes the item at the version after both its current record
    // and any tombstone of it, and brings its summary up to date.
    Record save(const VaultItem& item);
    // Records a tombstone in the index, then removes the item's file. The
    // item's attachments stay. A file that cannot be removed throws
    // FileError; the item stays deleted, and its file goes at the next
    // finishDeletions.
    void deleteItem(const Uuid& id);
    // Removes the files of the items the index records as deleted, which a
    // deletion cut short between its index and its removal leaves behind.
    // Without an index that opens, the tombstones that can be recovered are
    // used. Files that cannot be removed stay for the next call. An item file
    // above its tombstone's version (a save, restore or merge after the
    // deletion, cut short before it wrote the index) is kept: the newer write
    // wins, as in a merge, so the index is written again with the item listed
    // and without that tombstone. Returns how many files went. Opening this
    // computer's store calls it.
    std::size_t finishDeletions();

    // Sets a record aside in "trash" as <kind>-<id>-v<version>-<seconds>.sealed.
    void moveToTrash(const Record& record, const std::string& kind, Date at) const;

    // --- Merging what the relay sync brings, and the trash ---
    //
    // A remote record replaces the local one of its id when there is none
    // (missing or undecodable), when it has a higher version, or at an equal
    // version a later updatedAt. An item's tombstone counts as a local record
    // of its version, so a relayed copy at or below a deletion never brings the
    // item back. A local version this computer can open that is replaced by
    // one it cannot open goes to the trash first, as does every item a remote
    // deletion removes.

    // A trashed version stays this long after the time in its name.
    static constexpr int trashRetentionDays = 30;

    struct Trashed {
        Record record;
        Date trashedAt;
    };

    // The records of the items the index lists, in its order; missing or
    // undecodable files are skipped. Throws corrupt for an index that is not a
    // record.
    std::vector<Record> itemRecords() const;
    // Every decodable record in "attachments", in listing order; never throws.
    std::vector<Record> attachmentRecords() const;
    // The version this computer holds of an item: its file's, or its
    // tombstone's when that is higher (0 for neither). Tombstones are read
    // from `index` when given, else from the index on disk.
    std::int64_t localItemVersion(const Uuid& id, const Index* index = nullptr) const;
    // Whether the remote record was written. The index is brought up to date
    // when this computer can open the record.
    bool applyRemoteItem(const Record& remote);
    bool applyRemoteAttachment(const Record& remote);
    // Removes the item (to the trash) and records the tombstone as received,
    // unless the local version is not lower.
    void applyRemoteDeletion(const Tombstone& tombstone);
    // The same for an attachment: the local record goes to the trash and is
    // removed; the index is not touched. Whether anything was removed.
    bool applyRemoteAttachmentDeletion(const Tombstone& tombstone);
    // The ids of the attachments that the items listed with attachments refer
    // to; items that do not open are skipped. Never throws.
    std::set<Uuid> referencedAttachmentIDs() const;
    // Moves records that arrived as items but are attachments into
    // "attachments" (when newer there) and removes them from "items".
    // Returns how many were written.
    std::int64_t adoptAttachments(const std::set<Uuid>& ids);
    // Every readable trash file with the time in its name, in listing order.
    std::vector<Trashed> trashedVersions() const;
    // Saves the latest trashed version of the item again, at a version above
    // its tombstone and above the version trashed. Throws notFound when the
    // trash holds none.
    void restore(const Uuid& id);
    // Removes trash files more than trashRetentionDays older than `now`.
    void purgeTrash(Date now) const;
    // Seals every item and attachment, and the index, for `recipients`;
    // returns the number of records re-sealed (the index not counted).
    std::int64_t reseal(const std::vector<Bytes>& recipients);

    std::filesystem::path itemFile(const Uuid& id) const;
    std::filesystem::path attachmentFile(const Uuid& id) const;
    std::filesystem::path indexFile() const;
    std::filesystem::path trashFolder() const;

private:
    enum class Read { ok, unreadable, undecodable };
    // The largest record file read, the index included. Attachments are
    // documents and photographs; a file beyond this is not one the store
    // wrote, and reading it whole would only exhaust memory.
    static constexpr std::size_t kMaxRecordBytes = 1024ull * 1024 * 1024;
    // What is at the index's name, and the version of its record when that
    // decodes (0 otherwise). A whole index is read without the tombstones
    // that later writes outlive (dropOutlivedTombstones); `outlived` says
    // whether it held any.
    struct StoredIndex {
        enum class State { missing, whole, damaged };
        State state = State::missing;
        Index index;
        std::int64_t version = 0;
        bool outlived = false;
    };
    StoredIndex storedIndex() const;
    // Whether the item's file holds a record above the tombstone's version:
    // a write after the deletion.
    bool outlives(const Tombstone& tombstone) const;
    // Drops every tombstone that the item's file outlives, listing the item
    // (at the end, when it opens here and is not listed yet); whether any
    // was dropped.
    bool dropOutlivedTombstones(Index& index) const;
    // The item a record holds, or none when this computer cannot open it or
    // it does not decode. A key that cannot be used now throws.
    std::optional<VaultItem> openedItem(const Record& record) const;
    // Appends, oldest first, the summaries of the item files that `index`
    // neither lists nor holds a tombstone of and that open here; the others
    // are counted in `unopenedItems`.
    void addUnlistedItems(Index& index, std::int64_t& unopenedItems) const;
    // The tombstones of the damaged index and of its copies set aside, those
    // that read, the highest version of each id, oldest deletion first.
    std::vector<Tombstone> salvagedTombstones() const;
    // An index drawn from the item files and the salvaged tombstones.
    Index rebuiltIndex(std::int64_t& unopenedItems) const;
    // Throws FileError when the file is there and cannot be removed.
    void removeItemFile(const Uuid& id) const;
    // The index to change and the version of the index record it came from
    // (0 when there was none).
    Index indexForUpdate(std::int64_t& currentVersion);
    void writeIndexOver(const Index& index, const std::vector<Bytes>& recipients, std::int64_t currentVersion);
    Read readRecord(const std::filesystem::path& file, Record& out) const;
    std::optional<Record> readLocal(const std::filesystem::path& file) const;
    // Whether `remote` replaces `local` by the newer-record rule.
    static bool replaces(const std::optional<Record>& local, const Record& remote);
    // Trashes `local` when this computer can open it and not `remote`.
    void trashIfLosingAccess(const std::optional<Record>& local, const Record& remote, const std::string& kind) const;
    std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder) const;
    std::vector<Bytes> recipientsOrThrow(const std::optional<std::vector<Bytes>>& given) const;
    void writeRecord(const std::filesystem::path& file, const Record& record) const;

    std::filesystem::path m_root;
    Bytes m_myWrappingKey;
    VaultCrypto::PrivateKey m_key;
    RecipientProvider m_recipients;
    const Clock* m_clock;
    std::optional<Bytes> m_sealedUnderHead;
};

} // namespace velmora

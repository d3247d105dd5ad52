#pragma once

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Portable/PortableIdentity.h"
#include "VelmoraVault/Roster/RosterState.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/RandomIndex.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class JoinerSession;
class ProximityBeacon;
class ProximityQueue;
class ProximityRadio;
class RecoveryKey;
class SigningSession;
struct ChainRead;

// The portable identity over the directory, the identity key and the stored
// identity record. Every call blocks and may come from any thread; the fields
// below sit behind one lock that is never held across a directory request, a
// key-store call or a prompt.
class LivePortableIdentity final : public PortableIdentity {
public:
    // The defaults key of the marker left when this Mac was removed from its
    // mark's device list.
    static constexpr const char* removedMarkerKey = "velmora.removed.v1";
    // The name of every recovery-kit file this device makes.
    static constexpr const char* kitFileName = "Velmora recovery kit.velmorakit";

    struct RemovedMarker {
        // The remover's device name; none when unknown.
        std::optional<std::string> by;
        Date on;
        friend bool operator==(const RemovedMarker&, const RemovedMarker&) = default;
    };

    // A directory client over `base` with the shared session and pacer, the
    // system clock and this computer's time zone.
    explicit LivePortableIdentity(const Url& base);
    // Over a given client (its session also reaches the relay), clock and
    // IANA time zone, in which dates inside sentences are written.
    LivePortableIdentity(DirectoryClient dir, const Clock& clock, std::string zone);
    ~LivePortableIdentity() override;

    const DirectoryClient& directory() const { return m_dir; }

    // The marker in the standard defaults: none when it is missing, not a
    // dictionary or without a numeric "on"; "by" only when a non-empty text.
    static std::optional<RemovedMarker> readRemovedMarker();
    // Replaces any earlier marker: "by" (empty text when none) and "on" in
    // seconds since 1970 with its fraction.
    static void writeRemovedMarker(const std::optional<std::string>& by, Date on);

    // One line per stored version, newest first.
    static std::vector<HistoryLine> historyLines(const IdentityRecord& record);
    // The label, on the version before, of the device that signed the first
    // version listing the entry; none for an entry of the first version or
    // one not on the chain.
    static std::optional<std::string> addedByLabel(const Uuid& entryID, const IdentityRecord& record);

    // The stored record; refused when none is stored, the storage's failure
    // when it cannot be read.
    IdentityRecord storedRecord() const;
    // The stored record advanced to the directory's chain and saved, with the
    // verified state it was advanced to and that chain's cosigners; refused
    // when the directory shows a list this device cannot accept.
    struct Verified {
        IdentityRecord record;
        RosterState state;
        // Per chain version: the key of the device whose cosignature verifies.
        std::vector<std::optional<Bytes>> cosigners;
    };
    Verified verifiedState() const;

    struct NextVersion {
        Roster version;
        std::vector<AdmissionFields> admissions;
    };
    using Builder = std::function<NextVersion(const IdentityRecord&, const RosterState&)>;
    struct Published {
        PublishResult result;
        // The version that was sent.
        Roster version;
    };
    // Reads and accepts the current list, builds the next version, signs it
    // and its admissions under one prompt worded by `reason`, sends it, and
    // pins the new head when the directory applied it. The directory's answer
    // comes back unread.
    Published publishVersion(const std::string& reason, const std::set<SignedKind>& allows, const Builder& build);
    // The same for the next version with the head's entries and no admissions.
    Published publishUnchanged(const std::string& reason, const std::set<SignedKind>& allows);

    // The hold this Mac verified, if any (the hash of the held version when
    // it could be read).
    struct VerifiedHold {
        std::string id;
        WaitingChange change;
        std::optional<Bytes> hash;
    };
    std::optional<VerifiedHold> verifiedHold() const;

    // The Bluetooth LE radio and the queue its callbacks run on, for the
    // proximity check while admitting and the beacon while joining. Without
    // them a camera-read code counts as not heard and no beacon advertises.
    void useRadio(ProximityRadio* radio, ProximityQueue* queue);
    // How the mark of a list's root key is drawn for the joining screen.
    struct DrawnMark {
        std::string locator;
        std::string path;
        std::int64_t width = 0;
    };
    using MarkDrawer = std::function<DrawnMark(const Bytes& rootPublicKey)>;
    void useMarkDrawer(MarkDrawer drawer);
    // The source a recovery kit's words are drawn from: the system's secure
    // source unless another is given (a fixed sequence draws fixed words).
    void useWordsSource(RandomSource source);
    // Ends the waits in progress (the proximity scan, the wait for this
    // Mac's admission) with Cancelled; later waits run normally.
    void cancelWaits();

    bool hasDeviceList() const override;
    std::optional<Bytes> rootPublicKey() const override;
    DeviceListing listing() override;
    std::optional<PortableAlarm> alarm() const override;
    void checkWaitingChange() override;
    void confirmRotation(const RotationRequest& request) override;
    void makeMark() override;
    JoinReview review(const std::string& code, bool typed) override;
    void admit(const JoinReview& review, bool onlyAnswer) override;
    AdmitStage admitProgress() override;
    PairingCode startJoining() override;
    JoinStage joinStatus() override;
    JoinStage finishJoin(const std::optional<std::vector<std::string>>& choosing) override;
    std::int64_t requestItems() override;
    RemoveOutcome remove(const DeviceSummary& device) override;
    RemoveOutcome removeThisDevice() override;
    void endMark() override;
    void cancelWaitingChange() override;
    ReplaceOutcome replaceKey() override;
    void grantItems(const DeviceSummary& device) override;
    KitDraft draftKit() override;
    KitDraft addKit(const KitDraft& draft) override;
    bool checkKit(const std::filesystem::path& file, const std::vector<std::string>& words) override;
    void forgetLocalState() override;

private:
    // How long a held change that names no time of its own is taken to wait.
    static constexpr double holdWithoutTime = 172800;
    // Ends a signing session on every way out of the scope that holds it.
    struct SessionEnd {
        SigningSession& session;
        ~SessionEnd();
    };

    Date now() const { return m_clock->now(); }
    // A key left by an attempt that stored no record is deleted; a record
    // that cannot be read may belong to a live mark, whose key stays.
    static void clearStrayKey();
    // Whether the directory holds a mark this Mac was making, with this
    // Mac's entry and key on its first version (then with the chain read).
    struct Registered {
        enum class Answer { held, absent, open };
        Answer answer;
        std::optional<ChainRead> read;
    };
    Registered registered(const std::string& locator, const Uuid& entryID, const Bytes& publicKey) const;
    // A mark whose registration was sent but never answered, with its key
    // still here and no record: finished when the directory holds it (true),
    // forgotten with its key when the directory has no such mark, and
    // otherwise left as it is with a refusal that says so.
    bool settleMarkInMaking();
    // The review and claim of a joining device in progress.
    struct Adding;
    // Ends the admission: its signing session and its state.
    void clearAdmission();
    std::stop_token waitToken() const;
    // The joining beacon stops and is dropped.
    void stopBeacon();
    // This Mac's entry is off the head while its key, or the pending key
    // of an interrupted replacement, is on it: the record follows the key.
    // True when the record was repointed.
    bool followKeyOnHead(IdentityRecord& record);
    // The one way a list version leaves this Mac. Before anything is signed
    // the version is judged as the next one of `base`'s chain at the current
    // time; one this Mac's own settle check would not take later is refused
    // with the moment the change can be made. Otherwise the version is signed
    // in `session`, its admissions after it in their order, and sent.
    struct Sent {
        PublishResult result;
        SignedRoster version;
    };
    Sent signAndSend(SigningSession& session, const SessionKey& key, const Verified& base, const NextVersion& next,
                     std::stop_token stop = {});
    // Refuses, with the moment the change can be made, a version signed by
    // `signedBy` that this Mac's own settle check would not take as the next
    // one of `base`'s chain; signAndSend asks it first.
    void refuseUnsettled(const Verified& base, const NextVersion& next, const Bytes& signedBy) const;
    // Raises the alarm a verdict other than ok calls for.
    std::optional<PortableAlarm> alarmFor(const RosterPin::Verdict& verdict, const IdentityRecord& record,
                                          const RosterState& served) const;
    // This Mac is off the latest stored version: the alarm, the marker and
    // the key's deletion.
    void takeRemoval(const IdentityRecord& record);
    // Fetches and checks the statements of the entries not checked yet.
    void checkEvidence(const IdentityRecord& record, const Roster& latest);
    DeviceListing build(const IdentityRecord& record, const ChainRead& read,
                        const std::optional<DeviceList>& devices, const std::vector<DeviceKeyRow>& keys);
    WaitingChange waitingChange(const HeldVersion& held, const std::vector<RosterEntry>& added,
                                const std::vector<RosterEntry>& removed, const IdentityRecord& record,
                                const DeviceListing& listing) const;

    DirectoryClient m_dir;
    const Clock* m_clock;
    std::string m_zone;

    mutable std::mutex m_lock;
    // Everything below is guarded by m_lock.
    // The alarm the latest listing raised.
    std::optional<PortableAlarm> m_alarm;
    std::optional<VerifiedHold> m_verifiedHold;
    // A mark in making that the directory turned out not to hold was
    // forgotten with its key: listings say so until a mark is made.
    bool m_markNotMade = false;
    // Entries whose statement this Mac checked, and whether it was confirmed.
    std::map<Uuid, bool> m_checkedHere;
    std::map<Uuid, DeviceWords::Presence> m_presenceOf;
    std::map<Uuid, DeviceWords::Platform> m_platformOf;
    // The recovery key of the kit being drafted.
    std::shared_ptr<const RecoveryKey> m_kitInMaking;
    RandomSource m_wordsSource = secureRandom64;
    std::shared_ptr<Adding> m_adding;
    std::shared_ptr<SigningSession> m_admitSession;
    std::shared_ptr<JoinerSession> m_joiner;
    // Whether this Mac's answer to the claim was an acceptance.
    bool m_joinAccepted = false;
    std::shared_ptr<ProximityBeacon> m_beacon;
    std::optional<Uuid> m_joinerEntryID;
    ProximityRadio* m_radio = nullptr;
    ProximityQueue* m_queue = nullptr;
    MarkDrawer m_drawMark;
    std::stop_source m_waits;
};

} // namespace velmora

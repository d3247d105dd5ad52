#pragma once

// The plain values that travel through the portable identity interface.

#include "VelmoraVault/Portable/DeviceWords.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

// One device as the device screens list it.
struct DeviceSummary {
    Uuid id;
    DeviceWords::Platform platform = DeviceWords::Platform::mac;
    // The label on the signed list.
    std::string publicLabel;
    // This Mac's private name for the device.
    std::optional<std::string> localName;
    bool isThisDevice = false;
    DeviceWords::Kind kind = DeviceWords::Kind::device;
    // How it joined.
    std::optional<DeviceWords::Path> path;
    Date addedAt;
    std::optional<std::string> addedBy;
    std::optional<Date> lastUsedAt;
    DeviceWords::Custody custody = DeviceWords::Custody::notStated;
    std::optional<std::string> custodyReason;
    // This Mac verified the device's statement and attestation itself.
    bool custodyCheckedHere = false;
    std::optional<DeviceWords::Presence> presence;
    // Before this time the device may not answer requests.
    std::optional<Date> answersFrom;
    bool hasCheckedIn = false;
    bool waitingForItemsGrant = false;
    bool watchCannotAnswer = false;
    std::optional<Date> lastHeardFrom;

    // The device inside a sentence: "this Mac" for this computer, otherwise
    // "your " and its local name, or its public label without one.
    std::string spokenName() const;

    friend bool operator==(const DeviceSummary&, const DeviceSummary&) = default;
};

// A held change of the device list that this Mac has verified.
struct WaitingChange {
    struct Kit {
        friend bool operator==(const Kit&, const Kit&) = default;
    };
    // The device that asked for it, or the recovery kit.
    using Asker = std::variant<DeviceSummary, Kit>;
    enum class Why { kit, newDevice, seniority, lastSettled, passwordMac };
    struct Use {
        DeviceSummary device;
        Date at;
        friend bool operator==(const Use&, const Use&) = default;
    };

    // The hold's id.
    std::string id;
    Asker asker;
    Why why = Why::newDevice;
    std::vector<DeviceSummary> adds;
    std::vector<DeviceSummary> removes;
    // When the held change takes effect.
    Date happensAt;
    bool verifiedHere = false;
    // This Mac may cancel it.
    bool cancelHere = false;
    // Another device that may cancel it.
    std::optional<DeviceSummary> canCancel;
    std::vector<Use> usedWhileWaiting;

    bool askedByKit() const { return std::holds_alternative<Kit>(asker); }

    friend bool operator==(const WaitingChange&, const WaitingChange&) = default;
};

// One line of the list's history, identified by its version.
struct HistoryLine {
    std::int64_t version = 0;
    Date at;
    std::string said;
    friend bool operator==(const HistoryLine&, const HistoryLine&) = default;
};

struct RotationRequest {
    std::string id;
    DeviceSummary device;
    Date askedAt;
    Date settlesAsNewAt;
    friend bool operator==(const RotationRequest&, const RotationRequest&) = default;
};

// What the device screens show.
struct DeviceListing {
    std::vector<DeviceSummary> devices;
    std::optional<WaitingChange> waiting;
    // The directory reports a held change that this Mac has not verified.
    bool unprovenChange = false;
    std::vector<HistoryLine> history;
    std::optional<Date> kitMadeAt;
    std::optional<std::string> kitMadeOn;
    bool kitIsOlder = false;
    bool kitWasUsed = false;
    std::optional<RotationRequest> rotationRequest;

    // The devices other than the recovery kit, in list order.
    std::vector<DeviceSummary> deviceEntries() const;
    // The first recovery-kit entry.
    std::optional<DeviceSummary> kitEntry() const;
    // The first entry that is this computer.
    std::optional<DeviceSummary> thisDevice() const;
    // Of the device entries added less than three days before `now`, the
    // latest added; the one listed first among equals.
    std::optional<DeviceSummary> recentlyAdded(Date now) const;

    friend bool operator==(const DeviceListing&, const DeviceListing&) = default;
};

// Why this Mac cannot sign for its mark.
enum class CannotSignCause { faceIDChanged, restoredWithoutSecret, lockout, lidClosed, notNow };

// Something about the device list the person must see.
struct PortableAlarm {
    struct ListDisagrees {
        std::vector<std::string> details;
        friend bool operator==(const ListDisagrees&, const ListDisagrees&) = default;
    };
    struct Fork {
        std::optional<std::string> signer;
        std::vector<std::string> proof;
        friend bool operator==(const Fork&, const Fork&) = default;
    };
    struct WaitSkipped {
        std::vector<std::string> details;
        friend bool operator==(const WaitSkipped&, const WaitSkipped&) = default;
    };
    struct Removed {
        std::optional<std::string> by;
        Date on;
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct CannotSign {
        CannotSignCause cause = CannotSignCause::notNow;
        friend bool operator==(const CannotSign&, const CannotSign&) = default;
    };

    std::variant<ListDisagrees, Fork, WaitSkipped, Removed, CannotSign> value;

    friend bool operator==(const PortableAlarm&, const PortableAlarm&) = default;
};

struct KitDraft {
    // The seven recovery words.
    std::vector<std::string> words;
    // The sealed kit file once made.
    std::optional<Bytes> file;
    std::string fileName;
    friend bool operator==(const KitDraft&, const KitDraft&) = default;
};

struct JoinReview {
    enum class AppleCheck { passed, failed, unreachable, notSent };

    std::string code;
    DeviceWords::Platform platform = DeviceWords::Platform::mac;
    DeviceWords::Presence presence = DeviceWords::Presence::none;
    bool typed = false;
    AppleCheck appleCheck = AppleCheck::notSent;
    Date itemsAt;
    std::optional<Date> answersFrom;
    bool admitterSettled = false;
    std::optional<Date> admitterSettlesAt;
    std::optional<std::string> settledElsewhere;
    bool nearby = false;

    friend bool operator==(const JoinReview&, const JoinReview&) = default;
};

struct AdmitStage {
    struct ShowWords {
        std::vector<std::string> words;
        friend bool operator==(const ShowWords&, const ShowWords&) = default;
    };
    struct Added {
        Date itemsAt;
        friend bool operator==(const Added&, const Added&) = default;
    };
    struct Failed {
        std::string sentence;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct WaitingForWords {
        friend bool operator==(const WaitingForWords&, const WaitingForWords&) = default;
    };
    struct Mismatch {
        friend bool operator==(const Mismatch&, const Mismatch&) = default;
    };
    struct Taken {
        friend bool operator==(const Taken&, const Taken&) = default;
    };

    std::variant<ShowWords, Added, Failed, WaitingForWords, Mismatch, Taken> value;

    friend bool operator==(const AdmitStage&, const AdmitStage&) = default;
};

struct PairingCode {
    std::string code;
    std::optional<Bytes> publicKey;
    Date expiresAt;
    friend bool operator==(const PairingCode&, const PairingCode&) = default;
};

struct JoinStage {
    struct Offering {
        std::string code;
        Date expiresAt;
        friend bool operator==(const Offering&, const Offering&) = default;
    };
    struct Claimed {
        std::string locator;
        std::string path;
        std::int64_t width = 0;
        std::vector<std::vector<std::string>> rows;
        friend bool operator==(const Claimed&, const Claimed&) = default;
    };
    struct Admitted {
        std::optional<Date> itemsAt;
        bool typed = false;
        friend bool operator==(const Admitted&, const Admitted&) = default;
    };
    struct Failed {
        std::string sentence;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Declined {
        friend bool operator==(const Declined&, const Declined&) = default;
    };
    struct SecondClaim {
        friend bool operator==(const SecondClaim&, const SecondClaim&) = default;
    };

    std::variant<Offering, Claimed, Admitted, Failed, Idle, Declined, SecondClaim> value;

    friend bool operator==(const JoinStage&, const JoinStage&) = default;
};

struct RemoveOutcome {
    struct Removed {
        std::int64_t left = 0;
        friend bool operator==(const Removed&, const Removed&) = default;
    };
    struct Held {
        Date until;
        friend bool operator==(const Held&, const Held&) = default;
    };
    std::variant<Removed, Held> value;
    friend bool operator==(const RemoveOutcome&, const RemoveOutcome&) = default;
};

struct ReplaceOutcome {
    struct WaitingForConfirmation {
        Date until;
        friend bool operator==(const WaitingForConfirmation&, const WaitingForConfirmation&) = default;
    };
    struct SettlesAsNew {
        Date until;
        friend bool operator==(const SettlesAsNew&, const SettlesAsNew&) = default;
    };
    struct KeptItsPlace {
        friend bool operator==(const KeptItsPlace&, const KeptItsPlace&) = default;
    };
    std::variant<WaitingForConfirmation, SettlesAsNew, KeptItsPlace> value;
    friend bool operator==(const ReplaceOutcome&, const ReplaceOutcome&) = default;
};

} // namespace velmora

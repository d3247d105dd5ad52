#pragma once

#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "VelmoraVault/Portable/PortableValues.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The one door through which screens reach the device list, the directory and
// the keychain for this Mac's mark. Calls block until done and are made off
// the main thread; a failure is thrown: PortableUnavailable for what the
// person should read, otherwise the directory's, key store's or signing
// session's own failure unchanged.
class PortableIdentity {
public:
    virtual ~PortableIdentity() = default;

    // A device list of this mark is stored here and reads.
    virtual bool hasDeviceList() const = 0;
    // The stored list's root public key (DER SubjectPublicKeyInfo); none when
    // nothing is stored or it does not read. Never throws.
    virtual std::optional<Bytes> rootPublicKey() const = 0;
    virtual DeviceListing listing() = 0;
    // The alarm the latest listing raised.
    virtual std::optional<PortableAlarm> alarm() const = 0;
    virtual void checkWaitingChange() = 0;
    virtual void confirmRotation(const RotationRequest& request) = 0;
    virtual void makeMark() = 0;
    virtual JoinReview review(const std::string& code, bool typed) = 0;
    virtual void admit(const JoinReview& review, bool onlyAnswer) = 0;
    // Never throws: a failure is the stage's failed case.
    virtual AdmitStage admitProgress() = 0;
    virtual PairingCode startJoining() = 0;
    // Never throws: a failure is the stage's failed case.
    virtual JoinStage joinStatus() = 0;
    // The word row the person chose; none when no row matched.
    virtual JoinStage finishJoin(const std::optional<std::vector<std::string>>& choosing) = 0;
    // How many saved details arrived.
    virtual std::int64_t requestItems() = 0;
    virtual RemoveOutcome remove(const DeviceSummary& device) = 0;
    virtual RemoveOutcome removeThisDevice() = 0;
    virtual void endMark() = 0;
    virtual void cancelWaitingChange() = 0;
    virtual ReplaceOutcome replaceKey() = 0;
    virtual void grantItems(const DeviceSummary& device) = 0;
    virtual KitDraft draftKit() = 0;
    virtual KitDraft addKit(const KitDraft& draft) = 0;
    virtual bool checkKit(const std::filesystem::path& file, const std::vector<std::string>& words) = 0;
    // Forgets this device's key, record and vault wrapping key; each step runs
    // whatever the one before it did.
    virtual void forgetLocalState() = 0;
};

} // namespace velmora

#pragma once

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Portable/PortableIdentity.h"

#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// The portable identity over the directory, the identity key and the stored
// identity record. Operations whose working has not landed in this build
// answer PortableUnavailable::notInThisBuild.
class LivePortableIdentity final : public PortableIdentity {
public:
    // The defaults key of the marker left when this Mac was removed from its
    // mark's device list.
    static constexpr const char* removedMarkerKey = "velmora.removed.v1";

    struct RemovedMarker {
        // The remover's device name; none when unknown.
        std::optional<std::string> by;
        Date on;
        friend bool operator==(const RemovedMarker&, const RemovedMarker&) = default;
    };

    // A directory client over `base` with the shared session and pacer.
    explicit LivePortableIdentity(const Url& base);

    const DirectoryClient& directory() const { return m_dir; }

    // The marker in the standard defaults: none when it is missing, not a
    // dictionary or without a numeric "on"; "by" only when a non-empty text.
    static std::optional<RemovedMarker> readRemovedMarker();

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
    void requestItems() override;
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
    DirectoryClient m_dir;
    mutable std::mutex m_lock;
    // The alarm the latest listing raised; guarded by m_lock.
    std::optional<PortableAlarm> m_alarm;
};

} // namespace velmora

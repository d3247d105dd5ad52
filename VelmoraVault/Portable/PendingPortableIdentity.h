#pragma once

#include "VelmoraVault/Portable/PortableIdentity.h"

namespace velmora {

// A portable identity that refuses nearly everything: no list, no key, no
// alarm; making a mark is refused with its own sentence, the pairing stages
// fail with the not-in-this-build sentence and every other operation throws
// PortableUnavailable::notInThisBuild. Nothing in the application makes one;
// it shows what the device screens do over an identity that cannot act.
class PendingPortableIdentity final : public PortableIdentity {
public:
    bool hasDeviceList() const override { return false; }
    std::optional<Bytes> rootPublicKey() const override { return std::nullopt; }
    DeviceListing listing() override;
    std::optional<PortableAlarm> alarm() const override { return std::nullopt; }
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
};

} // namespace velmora

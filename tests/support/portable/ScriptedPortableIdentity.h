#pragma once

#include "VelmoraVault/Portable/PortableIdentity.h"

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// A portable identity that answers from a script, for the device screens'
// tests. Each operation is named by its member's name ("listing", "remove",
// ...). An operation answers its scripted value, or throws its scripted
// failure; one that was held waits, on whichever thread called it, until it
// is released. Every call is counted. Safe to call from any thread.
class ScriptedPortableIdentity final : public PortableIdentity {
public:
    // The holds and the counts of calls. A test may keep them past the
    // identity, and a held call keeps them while it waits: a call that is
    // still held when its identity goes is let through with them, and goes
    // on into the identity it entered.
    class Holds {
    public:
        // Calls of the operation wait from now on until it is released.
        void hold(const std::string& operation);
        void release(const std::string& operation);
        // Lets the calls of a held operation through up to its `call`-th call
        // (counted from its first call); the calls after it still wait until
        // it is released. A test stops a follow on the answer it means to see.
        void releaseThrough(const std::string& operation, int call);
        // Waits (up to `seconds`) until `count` calls of the operation are
        // under way or done; false when they did not come.
        bool waitForCalls(const std::string& operation, int count, double seconds = 10);
        int calls(const std::string& operation) const;

    private:
        friend class ScriptedPortableIdentity;

        // Also guards the identity's own script.
        mutable std::mutex m_lock;
        mutable std::condition_variable m_changed;
        mutable std::map<std::string, int> m_calls;
        // The operations held, each with the number of its last call let
        // through.
        std::map<std::string, int> m_held;
    };

    // What listing() returns; until set it throws the refusal of a computer
    // with no list.
    void setListing(DeviceListing listing);
    void setAlarm(std::optional<PortableAlarm> alarm);
    void setRemoveOutcome(RemoveOutcome outcome);
    void setReplaceOutcome(ReplaceOutcome outcome);
    void setHasDeviceList(bool has);
    // What review() answers, its code and typed set from the call.
    void setReview(JoinReview review);
    // The answers of admitProgress(), one per call; the last one repeats.
    void setAdmitProgress(std::vector<AdmitStage> stages);
    void setPairingCode(PairingCode code);
    // The answers of joinStatus(), one per call; the last one repeats.
    void setJoinStatus(std::vector<JoinStage> stages);
    void setFinishJoin(JoinStage stage);
    void setItemsCount(std::int64_t count);

    // The operation throws `failure` from now on, until cleared.
    template <class E> void fail(const std::string& operation, E failure)
    {
        failWith(operation, std::make_exception_ptr(std::move(failure)));
    }
    void failWith(const std::string& operation, std::exception_ptr failure);
    void clearFailure(const std::string& operation);

    // As the holds below do.
    void hold(const std::string& operation) { m_holds->hold(operation); }
    void release(const std::string& operation) { m_holds->release(operation); }
    void releaseThrough(const std::string& operation, int call) { m_holds->releaseThrough(operation, call); }
    bool waitForCalls(const std::string& operation, int count, double seconds = 10)
    {
        return m_holds->waitForCalls(operation, count, seconds);
    }
    int calls(const std::string& operation) const { return m_holds->calls(operation); }
    const std::shared_ptr<Holds>& holds() const { return m_holds; }

    // The devices remove() was asked to remove, in order.
    std::vector<DeviceSummary> removed() const;
    std::vector<RotationRequest> confirmed() const;
    // The arguments of each review(), admit() and finishJoin(), in order.
    std::vector<std::pair<std::string, bool>> reviewed() const;
    std::vector<bool> admittedOnlyAnswer() const;
    std::vector<std::optional<std::vector<std::string>>> chosen() const;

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
    // Counts the call, waits while the operation is held, then throws its
    // failure if it has one. Returns with the lock taken.
    std::unique_lock<std::mutex> enter(const std::string& operation) const;

    const std::shared_ptr<Holds> m_holds = std::make_shared<Holds>();
    std::map<std::string, std::exception_ptr> m_failures;
    std::optional<DeviceListing> m_listing;
    std::optional<PortableAlarm> m_alarm;
    RemoveOutcome m_removeOutcome{RemoveOutcome::Removed{1}};
    ReplaceOutcome m_replaceOutcome{ReplaceOutcome::KeptItsPlace{}};
    bool m_hasDeviceList = true;
    std::vector<DeviceSummary> m_removed;
    std::vector<RotationRequest> m_confirmed;
    JoinReview m_review;
    std::vector<AdmitStage> m_progress{AdmitStage{AdmitStage::WaitingForWords{}}};
    std::size_t m_progressAt = 0;
    PairingCode m_pairing{"0123456789abcdef", std::nullopt, Date{}};
    std::vector<JoinStage> m_status{JoinStage{JoinStage::Idle{}}};
    std::size_t m_statusAt = 0;
    JoinStage m_finish{JoinStage::Declined{}};
    std::int64_t m_items = 0;
    std::vector<std::pair<std::string, bool>> m_reviewed;
    std::vector<bool> m_onlyAnswer;
    std::vector<std::optional<std::vector<std::string>>> m_chosen;
};

} // namespace velmora::test

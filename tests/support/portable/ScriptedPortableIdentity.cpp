#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <chrono>

namespace velmora::test {

void ScriptedPortableIdentity::setListing(DeviceListing listing)
{
    std::lock_guard guard(m_lock);
    m_listing = std::move(listing);
}

void ScriptedPortableIdentity::setAlarm(std::optional<PortableAlarm> alarm)
{
    std::lock_guard guard(m_lock);
    m_alarm = std::move(alarm);
}

void ScriptedPortableIdentity::setRemoveOutcome(RemoveOutcome outcome)
{
    std::lock_guard guard(m_lock);
    m_removeOutcome = std::move(outcome);
}

void ScriptedPortableIdentity::setReplaceOutcome(ReplaceOutcome outcome)
{
    std::lock_guard guard(m_lock);
    m_replaceOutcome = std::move(outcome);
}

void ScriptedPortableIdentity::setHasDeviceList(bool has)
{
    std::lock_guard guard(m_lock);
    m_hasDeviceList = has;
}

void ScriptedPortableIdentity::failWith(const std::string& operation, std::exception_ptr failure)
{
    std::lock_guard guard(m_lock);
    m_failures[operation] = std::move(failure);
}

void ScriptedPortableIdentity::clearFailure(const std::string& operation)
{
    std::lock_guard guard(m_lock);
    m_failures.erase(operation);
}

void ScriptedPortableIdentity::hold(const std::string& operation)
{
    std::lock_guard guard(m_lock);
    m_held.insert(operation);
}

void ScriptedPortableIdentity::release(const std::string& operation)
{
    {
        std::lock_guard guard(m_lock);
        m_held.erase(operation);
    }
    m_changed.notify_all();
}

bool ScriptedPortableIdentity::waitForCalls(const std::string& operation, int count, double seconds)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return m_calls[operation] >= count; });
}

int ScriptedPortableIdentity::calls(const std::string& operation) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_calls.find(operation);
    return it == m_calls.end() ? 0 : it->second;
}

std::vector<DeviceSummary> ScriptedPortableIdentity::removed() const
{
    std::lock_guard guard(m_lock);
    return m_removed;
}

std::vector<RotationRequest> ScriptedPortableIdentity::confirmed() const
{
    std::lock_guard guard(m_lock);
    return m_confirmed;
}

std::unique_lock<std::mutex> ScriptedPortableIdentity::enter(const std::string& operation) const
{
    std::unique_lock lock(m_lock);
    ++m_calls[operation];
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_held.contains(operation); });
    const auto failure = m_failures.find(operation);
    if (failure != m_failures.end() && failure->second) std::rethrow_exception(failure->second);
    return lock;
}

bool ScriptedPortableIdentity::hasDeviceList() const
{
    auto lock = enter("hasDeviceList");
    return m_hasDeviceList;
}

std::optional<Bytes> ScriptedPortableIdentity::rootPublicKey() const
{
    auto lock = enter("rootPublicKey");
    return m_hasDeviceList ? std::optional<Bytes>(Bytes(91, 0x30)) : std::nullopt;
}

DeviceListing ScriptedPortableIdentity::listing()
{
    auto lock = enter("listing");
    if (!m_listing) throw PortableUnavailable::refused("This device has no list of devices yet.");
    return *m_listing;
}

std::optional<PortableAlarm> ScriptedPortableIdentity::alarm() const
{
    std::lock_guard guard(m_lock);
    ++m_calls["alarm"];
    return m_alarm;
}

void ScriptedPortableIdentity::checkWaitingChange() { enter("checkWaitingChange"); }

void ScriptedPortableIdentity::confirmRotation(const RotationRequest& request)
{
    auto lock = enter("confirmRotation");
    m_confirmed.push_back(request);
}

void ScriptedPortableIdentity::makeMark() { enter("makeMark"); }

JoinReview ScriptedPortableIdentity::review(const std::string& code, bool typed)
{
    auto lock = enter("review");
    JoinReview review;
    review.code = code;
    review.typed = typed;
    return review;
}

void ScriptedPortableIdentity::admit(const JoinReview&, bool) { enter("admit"); }

AdmitStage ScriptedPortableIdentity::admitProgress()
{
    auto lock = enter("admitProgress");
    return AdmitStage{AdmitStage::WaitingForWords{}};
}

PairingCode ScriptedPortableIdentity::startJoining()
{
    auto lock = enter("startJoining");
    return PairingCode{"0123456789abcdef", std::nullopt, Date{}};
}

JoinStage ScriptedPortableIdentity::joinStatus()
{
    auto lock = enter("joinStatus");
    return JoinStage{JoinStage::Idle{}};
}

JoinStage ScriptedPortableIdentity::finishJoin(const std::optional<std::vector<std::string>>&)
{
    auto lock = enter("finishJoin");
    return JoinStage{JoinStage::Declined{}};
}

void ScriptedPortableIdentity::requestItems() { enter("requestItems"); }

RemoveOutcome ScriptedPortableIdentity::remove(const DeviceSummary& device)
{
    auto lock = enter("remove");
    m_removed.push_back(device);
    return m_removeOutcome;
}

RemoveOutcome ScriptedPortableIdentity::removeThisDevice()
{
    auto lock = enter("removeThisDevice");
    return m_removeOutcome;
}

void ScriptedPortableIdentity::endMark() { enter("endMark"); }
void ScriptedPortableIdentity::cancelWaitingChange() { enter("cancelWaitingChange"); }

ReplaceOutcome ScriptedPortableIdentity::replaceKey()
{
    auto lock = enter("replaceKey");
    return m_replaceOutcome;
}

void ScriptedPortableIdentity::grantItems(const DeviceSummary&) { enter("grantItems"); }

KitDraft ScriptedPortableIdentity::draftKit()
{
    auto lock = enter("draftKit");
    return KitDraft{{"one", "two", "three", "four", "five", "six", "seven"}, std::nullopt,
                    "Velmora recovery kit.velmorakit"};
}

KitDraft ScriptedPortableIdentity::addKit(const KitDraft& draft)
{
    auto lock = enter("addKit");
    KitDraft out = draft;
    out.file = Bytes{'k', 'i', 't'};
    return out;
}

bool ScriptedPortableIdentity::checkKit(const std::filesystem::path&, const std::vector<std::string>&)
{
    auto lock = enter("checkKit");
    return true;
}

void ScriptedPortableIdentity::forgetLocalState() { enter("forgetLocalState"); }

} // namespace velmora::test

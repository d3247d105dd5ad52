/*
 * Answers the operations of a portable identity from values a test has set, and records what it
 * was asked. Operations other than alarm() go through enter(), which counts the call, waits while
 * it is held, throws its scripted failure if there is one, and otherwise hands back the lock under
 * which the body reads the script. The mutex in Holds guards the script, the records and the
 * counts together. Its condition variable wakes held calls as well as a test waiting for a call to
 * arrive.
 */
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <algorithm>
#include <chrono>

namespace velmora::test {

void ScriptedPortableIdentity::setListing(DeviceListing listing)
{
    std::lock_guard guard(m_holds->m_lock);
    m_listing = std::move(listing);
}

void ScriptedPortableIdentity::setAlarm(std::optional<PortableAlarm> alarm)
{
    std::lock_guard guard(m_holds->m_lock);
    m_alarm = std::move(alarm);
}

void ScriptedPortableIdentity::setRemoveOutcome(RemoveOutcome outcome)
{
    std::lock_guard guard(m_holds->m_lock);
    m_removeOutcome = std::move(outcome);
}

void ScriptedPortableIdentity::setReplaceOutcome(ReplaceOutcome outcome)
{
    std::lock_guard guard(m_holds->m_lock);
    m_replaceOutcome = std::move(outcome);
}

void ScriptedPortableIdentity::setHasDeviceList(bool has)
{
    std::lock_guard guard(m_holds->m_lock);
    m_hasDeviceList = has;
}

void ScriptedPortableIdentity::setReview(JoinReview review)
{
    std::lock_guard guard(m_holds->m_lock);
    m_review = std::move(review);
}

void ScriptedPortableIdentity::setAdmitProgress(std::vector<AdmitStage> stages)
{
    std::lock_guard guard(m_holds->m_lock);
    // admitProgress() clamps its position to size() - 1, which would wrap round on an empty list.
    if (stages.empty()) stages.push_back(AdmitStage{AdmitStage::WaitingForWords{}});
    m_progress = std::move(stages);
    // A new script starts at its first answer, however far the old one had got.
    m_progressAt = 0;
}

void ScriptedPortableIdentity::setPairingCode(PairingCode code)
{
    std::lock_guard guard(m_holds->m_lock);
    m_pairing = std::move(code);
}

void ScriptedPortableIdentity::setJoinStatus(std::vector<JoinStage> stages)
{
    std::lock_guard guard(m_holds->m_lock);
    // Kept non-empty for the same reason as the admit stages: joinStatus() indexes by size() - 1.
    if (stages.empty()) stages.push_back(JoinStage{JoinStage::Idle{}});
    m_status = std::move(stages);
    m_statusAt = 0;
}

void ScriptedPortableIdentity::setFinishJoin(JoinStage stage)
{
    std::lock_guard guard(m_holds->m_lock);
    m_finish = std::move(stage);
}

void ScriptedPortableIdentity::setItemsCount(std::int64_t count)
{
    std::lock_guard guard(m_holds->m_lock);
    m_items = count;
}

std::vector<std::pair<std::string, bool>> ScriptedPortableIdentity::reviewed() const
{
    std::lock_guard guard(m_holds->m_lock);
    return m_reviewed;
}

std::vector<bool> ScriptedPortableIdentity::admittedOnlyAnswer() const
{
    std::lock_guard guard(m_holds->m_lock);
    return m_onlyAnswer;
}

std::vector<std::optional<std::vector<std::string>>> ScriptedPortableIdentity::chosen() const
{
    std::lock_guard guard(m_holds->m_lock);
    return m_chosen;
}

void ScriptedPortableIdentity::failWith(const std::string& operation, std::exception_ptr failure)
{
    std::lock_guard guard(m_holds->m_lock);
    // The key is the name the operation passes to enter(). A null pointer can be stored, and
    // enter() treats it as no failure.
    m_failures[operation] = std::move(failure);
}

void ScriptedPortableIdentity::clearFailure(const std::string& operation)
{
    std::lock_guard guard(m_holds->m_lock);
    m_failures.erase(operation);
}

void ScriptedPortableIdentity::Holds::hold(const std::string& operation)
{
    std::lock_guard guard(m_lock);
    // Calls are numbered from 1, so zero lets none through. Holding again after releaseThrough()
    // puts the limit back to zero.
    m_held[operation] = 0;
}

void ScriptedPortableIdentity::Holds::release(const std::string& operation)
{
    {
        std::lock_guard guard(m_lock);
        m_held.erase(operation);
    }
    // Waiters for different operations share this condition variable, so waking just one could
    // wake the wrong one.
    m_changed.notify_all();
}

void ScriptedPortableIdentity::Holds::releaseThrough(const std::string& operation, int call)
{
    {
        std::lock_guard guard(m_lock);
        // The number counts calls made before the hold too. With three calls already made, a limit
        // of 4 lets one more through and the fifth waits. An operation that was not held becomes
        // held by this.
        m_held[operation] = call;
    }
    m_changed.notify_all();
}

bool ScriptedPortableIdentity::Holds::waitForCalls(const std::string& operation, int count, double seconds)
{
    std::unique_lock lock(m_lock);
    // The condition is tested before any waiting, so calls that already came count. For an
    // operation not yet called, the lookup inserts a zero.
    return m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return m_calls[operation] >= count; });
}

int ScriptedPortableIdentity::Holds::calls(const std::string& operation) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_calls.find(operation);
    return it == m_calls.end() ? 0 : it->second;
}

std::vector<DeviceSummary> ScriptedPortableIdentity::removed() const
{
    std::lock_guard guard(m_holds->m_lock);
    return m_removed;
}

std::vector<RotationRequest> ScriptedPortableIdentity::confirmed() const
{
    std::lock_guard guard(m_holds->m_lock);
    return m_confirmed;
}

std::unique_lock<std::mutex> ScriptedPortableIdentity::enter(const std::string& operation) const
{
    // Kept while the call waits, so that it can still be let through when
    // the identity went meanwhile.
    const std::shared_ptr<Holds> holds = m_holds;
    std::unique_lock lock(holds->m_lock);
    // Counted and announced before the wait, so waitForCalls() sees a call that is still held.
    const int call = ++holds->m_calls[operation];
    holds->m_changed.notify_all();
    holds->m_changed.wait(lock, [&] {
        const auto held = holds->m_held.find(operation);
        // Each waiter compares its own number, so the order in which threads wake does not decide
        // who passes.
        return held == holds->m_held.end() || call <= held->second;
    });
    // Looked up after the wait, so a failure set while the call was held still reaches it.
    // Throwing releases the lock as it goes out of scope.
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
    // Follows the same flag as hasDeviceList(), so one script cannot give a key without a list.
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
    std::lock_guard guard(m_holds->m_lock);
    // Counted here because enter() is not used.
    ++m_holds->m_calls["alarm"];
    return m_alarm;
}

// The returned lock is a temporary, let go at the end of the statement; nothing is read after it.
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
    // Recorded once enter() has returned, so a call that is held or that throws is counted but not
    // listed here.
    m_reviewed.emplace_back(code, typed);
    JoinReview review = m_review;
    review.code = code;
    review.typed = typed;
    return review;
}

void ScriptedPortableIdentity::admit(const JoinReview&, bool onlyAnswer)
{
    auto lock = enter("admit");
    m_onlyAnswer.push_back(onlyAnswer);
}

AdmitStage ScriptedPortableIdentity::admitProgress()
{
    auto lock = enter("admitProgress");
    // With three stages the calls read positions 0, 1, 2, 2 and so on.
    const AdmitStage stage = m_progress[std::min(m_progressAt, m_progress.size() - 1)];
    ++m_progressAt;
    return stage;
}

PairingCode ScriptedPortableIdentity::startJoining()
{
    auto lock = enter("startJoining");
    return m_pairing;
}

JoinStage ScriptedPortableIdentity::joinStatus()
{
    auto lock = enter("joinStatus");
    // The same clamp as in admitProgress(), with a position of its own, so the two scripts advance
    // independently.
    const JoinStage stage = m_status[std::min(m_statusAt, m_status.size() - 1)];
    ++m_statusAt;
    return stage;
}

JoinStage ScriptedPortableIdentity::finishJoin(const std::optional<std::vector<std::string>>& choosing)
{
    auto lock = enter("finishJoin");
    m_chosen.push_back(choosing);
    return m_finish;
}

std::int64_t ScriptedPortableIdentity::requestItems()
{
    auto lock = enter("requestItems");
    return m_items;
}

RemoveOutcome ScriptedPortableIdentity::remove(const DeviceSummary& device)
{
    auto lock = enter("remove");
    m_removed.push_back(device);
    return m_removeOutcome;
}

RemoveOutcome ScriptedPortableIdentity::removeThisDevice()
{
    auto lock = enter("removeThisDevice");
    // Shares its scripted outcome with remove() but adds nothing to the removed devices.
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
    // A draft comes without file bytes; addKit() is what fills them in.
    return KitDraft{{"one", "two", "three", "four", "five", "six", "seven"}, std::nullopt,
                    "Velmora recovery kit.velmorakit"};
}

KitDraft ScriptedPortableIdentity::addKit(const KitDraft& draft)
{
    auto lock = enter("addKit");
    // Works on a copy, so the caller's draft stays without a file.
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

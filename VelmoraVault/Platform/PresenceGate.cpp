/*
 * Decides whether a key may sign now, by asking the person through a replaceable gate or by
 * reusing an earlier confirmation. `confirm` settles what it can from the access flags and the
 * context, and calls the virtual `ask` only when neither gives an answer. An allowed answer is
 * stamped into the AuthContext, where `covers` finds it for later signatures. The context, the
 * scripted gate and the process-wide gate pointer each have their own mutex, held only for short
 * reads and writes and not by `confirm` while a question is open.
 */
#include "VelmoraVault/Platform/PresenceGate.h"

namespace velmora {

namespace {

std::mutex g_sharedLock;

// Hands out a bare reference, so callers hold g_sharedLock for as long as they use it.
std::shared_ptr<PresenceGate>& sharedGate()
{
    static std::shared_ptr<PresenceGate> gate = std::make_shared<UnattendedPresenceGate>();
    return gate;
}

} // namespace

// A negative or NaN window fails the comparison and becomes 0, which `covers` treats as no reuse
// at all.
AuthContext::AuthContext(std::string localizedReason, double reuseSeconds)
    : m_reason(std::move(localizedReason)), m_reuse(reuseSeconds > 0 ? reuseSeconds : 0)
{
}

std::optional<Date> AuthContext::lastAuthenticated() const
{
    std::lock_guard guard(m_lock);
    return m_last;
}

void AuthContext::noteAuthenticated(Date at)
{
    std::lock_guard guard(m_lock);
    m_last = at;
}

bool AuthContext::covers(Date now) const
{
    std::lock_guard guard(m_lock);
    // The flag is tested apart from m_last because `noteAuthenticated` can still store a time
    // after `invalidate`; nothing sets the flag back.
    if (m_invalidated || !m_last || m_reuse <= 0) {
        return false;
    }
    const double age = now.secondsSince(*m_last);
    // Both ends count: with a window of 10 seconds, ages 0 and 10 are covered, 10.5 and -1 are
    // not.
    return age >= 0 && age <= m_reuse;
}

void AuthContext::invalidate()
{
    std::lock_guard guard(m_lock);
    m_invalidated = true;
    m_last.reset();
}

bool AuthContext::isValid() const
{
    std::lock_guard guard(m_lock);
    return !m_invalidated;
}

std::optional<PlatformError> PresenceGate::confirm(std::uint32_t accessFlags, const std::string& prompt,
                                                   AuthContext* context)
{
    const std::uint32_t presence = AccessFlag::userPresence | AccessFlag::biometryCurrentSet | AccessFlag::devicePasscode;
    if ((accessFlags & presence) == 0) {
        return std::nullopt;
    }
    // True only when biometry is the sole presence bit: flags 8 give true, 9 (userPresence too)
    // gives false and the question can go ahead without a sensor.
    const bool biometryOnly = (accessFlags & presence) == AccessFlag::biometryCurrentSet;
    if (biometryOnly && !biometryAvailable()) {
        return PlatformError::status(Keychain::authFailed,
                                     "This key needs biometric authentication, which this computer does not offer.");
    }
    const auto cancelled = [] {
        return PlatformError::status(Keychain::userCanceled, "The person cancelled the confirmation.");
    };
    const auto ended = [] {
        return PlatformError{AuthenticationError::domain, AuthenticationError::invalidContext,
                             "The confirmation had already ended."};
    };
    // Must come before `covers`, which is also false for an ended context and would let the person
    // be asked.
    if (context != nullptr && !context->isValid()) {
        return ended();
    }
    if (context != nullptr && context->covers(m_clock->now())) {
        return std::nullopt;
    }
    PresenceRequest request;
    request.prompt = !prompt.empty() ? prompt : (context != nullptr ? context->localizedReason() : std::string());
    request.biometryRequired = biometryOnly;
    const PresenceAnswer answer = ask(request);
    // The context may have ended while the question was open.
    if (context != nullptr && !context->isValid()) {
        return ended();
    }
    switch (answer) {
    case PresenceAnswer::allow:
        if (context != nullptr) {
            // The clock is read again after the answer, so time spent on the open question does
            // not use up the reuse window.
            context->noteAuthenticated(m_clock->now());
        }
        return std::nullopt;
    case PresenceAnswer::cancel:
        return cancelled();
    case PresenceAnswer::unavailable:
        break;
    }
    return PlatformError::status(Keychain::interactionNotAllowed, "No one could be asked to confirm the signature.");
}

// Follows the same order of tests as `confirm`; an ended context needs no test of its own, as
// `covers` is false for it.
bool PresenceGate::covered(std::uint32_t accessFlags, const AuthContext* context) const
{
    const std::uint32_t presence = AccessFlag::userPresence | AccessFlag::biometryCurrentSet | AccessFlag::devicePasscode;
    if ((accessFlags & presence) == 0) {
        return true;
    }
    if ((accessFlags & presence) == AccessFlag::biometryCurrentSet && !biometryAvailable()) {
        return false;
    }
    return context != nullptr && context->covers(m_clock->now());
}

std::shared_ptr<PresenceGate> PresenceGate::shared()
{
    std::lock_guard guard(g_sharedLock);
    // The returned copy keeps the gate alive for its caller even if `setShared` replaces it
    // meanwhile.
    return sharedGate();
}

void PresenceGate::setShared(std::shared_ptr<PresenceGate> gate)
{
    std::lock_guard guard(g_sharedLock);
    sharedGate() = gate ? std::move(gate) : std::make_shared<UnattendedPresenceGate>();
}

void ScriptedPresenceGate::script(std::vector<PresenceAnswer> answers)
{
    std::lock_guard guard(m_lock);
    m_answers.assign(answers.begin(), answers.end());
}

void ScriptedPresenceGate::setBiometryAvailable(bool available)
{
    std::lock_guard guard(m_lock);
    m_biometry = available;
}

std::vector<PresenceRequest> ScriptedPresenceGate::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

bool ScriptedPresenceGate::biometryAvailable() const
{
    std::lock_guard guard(m_lock);
    return m_biometry;
}

void ScriptedPresenceGate::refuseOnThread(std::thread::id thread)
{
    std::lock_guard guard(m_lock);
    m_refusing = thread;
}

PresenceAnswer ScriptedPresenceGate::ask(const PresenceRequest& request)
{
    std::lock_guard guard(m_lock);
    // With no thread set the optional is empty and equals no thread id.
    if (m_refusing == std::this_thread::get_id()) {
        return PresenceAnswer::unavailable;
    }
    // Recorded before the script is consulted, so a request that finds no answer left still shows
    // in `requests`.
    m_requests.push_back(request);
    if (m_answers.empty()) {
        return PresenceAnswer::unavailable;
    }
    const PresenceAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

} // namespace velmora

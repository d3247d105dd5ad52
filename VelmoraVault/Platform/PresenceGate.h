#pragma once

#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Support/Date.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

// The access-control flag bits a key is made with.
namespace AccessFlag {
inline constexpr std::uint32_t userPresence = 1u << 0;
inline constexpr std::uint32_t biometryCurrentSet = 1u << 3;
inline constexpr std::uint32_t devicePasscode = 1u << 4;
inline constexpr std::uint32_t privateKeyUsage = 1u << 30;
} // namespace AccessFlag

// An authentication the person gave once, reusable for a while: several
// signatures in a row within `reuseSeconds` of it need one confirmation.
// Shared by reference between the signatures that use it; thread-safe.
class AuthContext {
public:
    AuthContext(std::string localizedReason, double reuseSeconds);

    const std::string& localizedReason() const { return m_reason; }
    double reuseSeconds() const { return m_reuse; }

    std::optional<Date> lastAuthenticated() const;
    void noteAuthenticated(Date at);
    // True when an authentication is on record and no more than the reuse
    // window old at `now` (a clock that went back does not count as fresh).
    bool covers(Date now) const;

    // Ends the context: it covers nothing any more, no one is asked through
    // it, and an answer to a question still open counts as cancelled.
    void invalidate();
    bool isValid() const;

private:
    std::string m_reason;
    double m_reuse;
    mutable std::mutex m_lock;
    std::optional<Date> m_last;
    bool m_invalidated = false;
};

// The failure of a confirmation asked through a context that had ended: no
// one was asked, and no one declined. Its domain and code are those of the
// platform's authentication framework for an invalidated context.
namespace AuthenticationError {
inline constexpr const char* domain = "com.apple.LocalAuthentication";
inline constexpr std::int64_t invalidContext = -10;
} // namespace AuthenticationError

// What one confirmation asks of the person.
struct PresenceRequest {
    // The sentence that says why; shown with the password wording, as no
    // biometric sensor is available here.
    std::string prompt;
    // Whether only enrolled biometry would do.
    bool biometryRequired = false;

    friend bool operator==(const PresenceRequest&, const PresenceRequest&) = default;
};

enum class PresenceAnswer {
    allow,
    // The person said no.
    cancel,
    // No one could be asked (no window, no gate installed).
    unavailable,
};

// The interface through which a key asks the person before it signs. The
// application answers with a confirmation dialog; tests answer from a script.
class PresenceGate {
public:
    explicit PresenceGate(const Clock& clock = SystemClock::shared()) : m_clock(&clock) {}
    virtual ~PresenceGate() = default;

    // Biometric authentication cannot be evaluated on this platform.
    virtual bool biometryAvailable() const { return false; }

    // Asks the person and blocks until they answer.
    virtual PresenceAnswer ask(const PresenceRequest& request) = 0;

    // What a key made with `accessFlags` requires before one signature: no
    // question when the flags ask for no presence or when `context` still
    // covers an earlier confirmation; otherwise the person is asked. None
    // means go ahead; the person's no is status -128. A context that has
    // ended asks no one and fails as AuthenticationError::invalidContext,
    // also when it ends while the question is open.
    std::optional<PlatformError> confirm(std::uint32_t accessFlags, const std::string& prompt,
                                         AuthContext* context);
    // Whether `confirm` would go ahead now without asking anyone.
    bool covered(std::uint32_t accessFlags, const AuthContext* context) const;

    // The gate that keys found through the shared key store ask. Until the
    // application installs its own, no one can be asked.
    static std::shared_ptr<PresenceGate> shared();
    static void setShared(std::shared_ptr<PresenceGate> gate);

private:
    const Clock* m_clock;
};

// The gate of a process without a person in front of it.
class UnattendedPresenceGate final : public PresenceGate {
public:
    PresenceAnswer ask(const PresenceRequest&) override { return PresenceAnswer::unavailable; }
};

// A gate for tests: answers from a script, in order, and records every
// request. An exhausted script answers `unavailable`.
class ScriptedPresenceGate final : public PresenceGate {
public:
    explicit ScriptedPresenceGate(const Clock& clock = SystemClock::shared()) : PresenceGate(clock) {}

    void script(std::vector<PresenceAnswer> answers);
    // As the application's own gate, a question asked on this thread (the
    // one that would have to show it) is answered `unavailable` and not
    // recorded, the script left as it was.
    void refuseOnThread(std::thread::id thread);
    void setBiometryAvailable(bool available);
    std::vector<PresenceRequest> requests() const;

    bool biometryAvailable() const override;
    PresenceAnswer ask(const PresenceRequest& request) override;

private:
    mutable std::mutex m_lock;
    std::deque<PresenceAnswer> m_answers;
    std::vector<PresenceRequest> m_requests;
    bool m_biometry = false;
    std::optional<std::thread::id> m_refusing;
};

} // namespace velmora

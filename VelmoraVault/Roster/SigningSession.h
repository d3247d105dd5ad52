#pragma once

#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/SessionKey.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velmora {

class AuthContext;

// One approval by the person for a group of signatures: the reason shown in
// the prompt, the kinds of statement that may be signed and the one version of
// the device list that was shown. A session admits signatures from 5 seconds
// before its start to 120 seconds after it, both bounds included, and never
// again once it has ended. Shared by reference (hold it in a shared_ptr);
// thread-safe: the checks run under a lock, the signing itself outside it.
class SigningSession {
public:
    static constexpr double lifetime = 120;
    // How far a caller's clock may run behind the session's start.
    static constexpr double earlySlack = 5;

    // The device list version the person was shown, with its head hash.
    // Version 0 with an empty hash stands for a mark without a list yet.
    struct ListVersion {
        std::int64_t version = 0;
        Bytes hash;
        friend bool operator==(const ListVersion&, const ListVersion&) = default;
    };

    // Why the session would not sign. Carries no sentence for the person;
    // CannotSign words it.
    class Failure : public Error {
    public:
        enum class Case { notDeclared, useSignList, notTheListShown, secondListVersion, expired, invalidated };

        static Failure notDeclared(SignedKind kind);
        static Failure useSignList();
        static Failure notTheListShown();
        static Failure secondListVersion();
        static Failure expired();
        static Failure invalidated();

        Case kind() const noexcept { return m_case; }
        // The kind asked for, with notDeclared.
        std::optional<SignedKind> signedKind() const noexcept { return m_kind; }

        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_case == b.m_case && (a.m_case != Case::notDeclared || a.m_kind == b.m_kind);
        }

    private:
        Failure(Case kind, std::optional<SignedKind> signedKind, std::string text);
        Case m_case;
        std::optional<SignedKind> m_kind;
    };

    SigningSession(std::string reason, std::set<SignedKind> allows, std::optional<ListVersion> listVersion,
                   Date now);
    SigningSession(const SigningSession&) = delete;
    SigningSession& operator=(const SigningSession&) = delete;

    // Signs `data` as a statement of `kind` with the key. A list version must
    // go through signList. The key's failure passes through unchanged.
    Bytes sign(const Bytes& data, SignedKind kind, const SessionKey& key, Date now);

    // Signs the version's signing text. Only the version after the one shown,
    // linked to its hash, and only one per session, even when the key fails.
    Bytes signList(const Roster& roster, const SessionKey& key, Date now);

    // Ends the session; a second call changes nothing.
    void invalidate();
    // True until the session has ended. The clock is not consulted: a session
    // past its lifetime reads as valid until a signature is attempted.
    bool isValid() const;

    const std::string& reason() const { return m_reason; }
    const std::set<SignedKind>& allows() const { return m_allows; }
    const std::optional<ListVersion>& listVersion() const { return m_listVersion; }
    Date startedAt() const { return m_startedAt; }
    // The session's authentication context: its reason is the session's and
    // it never spares a second question.
    const std::shared_ptr<AuthContext>& context() const { return m_context; }
    double reuseDuration() const;

private:
    // Under the lock: throws when a signature of `kind` is not admitted now.
    void admitLocked(SignedKind kind, Date now);

    const std::string m_reason;
    const std::set<SignedKind> m_allows;
    const std::optional<ListVersion> m_listVersion;
    const Date m_startedAt;
    mutable std::mutex m_lock;
    bool m_ended = false;
    bool m_signedList = false;
    std::shared_ptr<AuthContext> m_context;
};

} // namespace velmora

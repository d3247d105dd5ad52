/*
 * Lets a group of signatures go out under one confirmation, within limits fixed when the session
 * is built. Both signing paths pass a shared admission check under the mutex, then call the key
 * outside it with the same reason and context. The list path adds checks of its own and uses up a
 * one-time flag before the key is called. Ending is one-way: an attempt outside the time window
 * sets the ended flag just as an explicit call does.
 */
#include "VelmoraVault/Roster/SigningSession.h"

#include "VelmoraVault/Platform/PresenceGate.h"

#include <any>

namespace velmora {

SigningSession::Failure::Failure(Case kind, std::optional<SignedKind> signedKind, std::string text)
    : Error(std::move(text)), m_case(kind), m_kind(signedKind)
{
}

SigningSession::Failure SigningSession::Failure::notDeclared(SignedKind kind)
{
    return Failure(Case::notDeclared, kind, "not declared: " + std::string(rawValue(kind)));
}
SigningSession::Failure SigningSession::Failure::useSignList() { return Failure(Case::useSignList, {}, "use signList"); }
SigningSession::Failure SigningSession::Failure::notTheListShown()
{
    return Failure(Case::notTheListShown, {}, "not the list shown");
}
SigningSession::Failure SigningSession::Failure::secondListVersion()
{
    return Failure(Case::secondListVersion, {}, "second list version");
}
SigningSession::Failure SigningSession::Failure::expired() { return Failure(Case::expired, {}, "expired"); }
SigningSession::Failure SigningSession::Failure::invalidated() { return Failure(Case::invalidated, {}, "invalidated"); }

// Members are initialized in declaration order, so m_context reads the finished m_reason and not
// the moved-from parameter; m_reason must stay declared before it.
SigningSession::SigningSession(std::string reason, std::set<SignedKind> allows,
                               std::optional<ListVersion> listVersion, Date now)
    : m_reason(std::move(reason)), m_allows(std::move(allows)), m_listVersion(std::move(listVersion)),
      m_startedAt(now), m_context(std::make_shared<AuthContext>(m_reason, 0))
{
}

void SigningSession::admitLocked(SignedKind kind, Date now)
{
    if (m_ended) {
        throw Failure::invalidated();
    }
    const double elapsed = now.secondsSince(m_startedAt);
    // Missing either bound ends the session for good: an attempt 121 seconds in throws expired,
    // and a later admission check throws invalidated whatever its clock says. An undeclared kind,
    // by contrast, leaves the session usable.
    if (elapsed > lifetime || now < m_startedAt.adding(-earlySlack)) {
        m_ended = true;
        throw Failure::expired();
    }
    if (m_allows.count(kind) == 0) {
        throw Failure::notDeclared(kind);
    }
}

Bytes SigningSession::sign(const Bytes& data, SignedKind kind, const SessionKey& key, Date now)
{
    if (kind == SignedKind::listVersion) {
        throw Failure::useSignList();
    }
    {
        std::lock_guard guard(m_lock);
        admitLocked(kind, now);
    }
    // Runs without m_lock, so invalidate() can end the context while the key is still waiting for
    // a confirmation.
    return key.sessionSign(data, m_reason, std::any(m_context));
}

Bytes SigningSession::signList(const Roster& roster, const SessionKey& key, Date now)
{
    {
        std::lock_guard guard(m_lock);
        admitLocked(SignedKind::listVersion, now);
        if (m_signedList) {
            throw Failure::secondListVersion();
        }
        if (!m_listVersion) {
            throw Failure::notTheListShown();
        }
        const ListVersion& shown = *m_listVersion;
        // The INT64_MAX test must come first, since adding 1 to that value would overflow. With
        // version 4 shown, only version 5 passes.
        if (shown.version == INT64_MAX || roster.version != shown.version + 1) {
            throw Failure::notTheListShown();
        }
        // After version 0 the roster must carry no previous hash; after version 4 it must carry
        // one equal to the hash shown. A refusal here leaves m_signedList unset, so a correct
        // roster can still be signed.
        const bool linked = shown.version == 0
                                ? !roster.previousHash && shown.hash.empty()
                                : roster.previousHash && *roster.previousHash == shown.hash;
        if (!linked) {
            throw Failure::notTheListShown();
        }
        // Marked before signing: a key that fails still used up the one list
        // version this session may sign.
        m_signedList = true;
    }
    return key.sessionSign(roster.canonicalBytes(), m_reason, std::any(m_context));
}

void SigningSession::invalidate()
{
    {
        std::lock_guard guard(m_lock);
        m_ended = true;
    }
    // A confirmation still open for this session fails as one whose context
    // ended.
    m_context->invalidate();
}

bool SigningSession::isValid() const
{
    std::lock_guard guard(m_lock);
    return !m_ended;
}

double SigningSession::reuseDuration() const { return m_context->reuseSeconds(); }

} // namespace velmora

#pragma once

#include "Velmora/Frame/ListRead.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Requests/EscrowGrants.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
struct VaultItem;
}

namespace velmora::app {

// The official checks asked about this mark: the grants as the directory last
// listed them, the standing of each relying party's task signature, and the
// three signed answers. Reads and answers wait for the confirmation and the
// network on a worker; every property is set here, on the main thread, in
// the order the work reaches it. There is no guard against overlapping work:
// `busy` follows whichever operation ended last.
class EscrowModel : public QObject {
    Q_OBJECT
public:
    // One official check under its wire names; a check can also be made from
    // its id and state alone.
    struct Grant : EscrowGrants::Grant {
        Grant() = default;
        Grant(EscrowGrants::Grant grant) : EscrowGrants::Grant(std::move(grant)) {}
        Grant(const QString& id, const QString& state)
        {
            this->id = id.toStdString();
            this->state = state.toStdString();
        }
    };
    using Line = EscrowGrants::Line;
    using AskerCheck = Requests::AskerCheck;
    // The keys of a mark's devices; the future fails as the reading failed.
    using AuthorisedKeys = std::function<QFuture<std::vector<Bytes>>(const QString& mark)>;

    EscrowModel(const Url& base, const QString& locator, AuthorisedKeys authorisedKeys, QObject* parent = nullptr);

    const std::vector<Grant>& grants() const { return m_grants; }
    // Whether the grants are as a read left them; grants set from outside
    // count as read.
    ListRead grantsRead() const { return m_grantsRead; }
    // The ids of the grants whose task signature has a standing, in the order
    // the standings were recorded.
    const std::vector<QString>& checked() const { return m_checked; }
    // The standing of each grant's task signature, by grant id; an id without
    // one is still being checked. Entries are never removed or replaced.
    const std::map<std::string, AskerCheck>& standings() const { return m_standings; }
    std::optional<AskerCheck> standing(const std::string& grantID) const;
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& lastOutcome() const { return m_lastOutcome; }
    const Url& base() const { return m_base; }
    const QString& locator() const { return m_locator; }
    const AuthorisedKeys& authorisedKeys() const { return m_authorisedKeys; }
    // Whether a check names this mark as the one it is about.
    bool isAboutThisMark(const Grant& grant) const;

    // What the reads go through; the shared session when left unset. It must
    // outlive the model's work.
    void setSession(HTTPSession* session) { m_session = session; }

    // Equal values are stored silently; a change notifies once.
    void setGrants(std::vector<Grant> grants);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setLastOutcome(std::optional<QString> outcome);

    // Reads the grants with a signed query, then checks, one after another,
    // each task signature not checked yet. Never fails: a failure lands in
    // `error` and leaves the grants and standings as they were.
    QFuture<void> load();
    // The standing of one grant's task signature; never fails.
    QFuture<AskerCheck> checkTask(const Grant& grant);
    // Send the details the items give for the asked keys, refuse, or take back
    // what was sent; each resolves to whether the directory took it, and
    // reloads the list after a success. Each clears what the last one said.
    QFuture<bool> grant(const Grant& grant, const std::vector<VaultItem>& items);
    QFuture<bool> refuse(const Grant& grant, const QString& note);
    QFuture<bool> revoke(const Grant& grant);

    // The details a check would be given from the items at `now`.
    static std::vector<Line> lines(const Grant& grant, const std::vector<VaultItem>& items, Date now);
    static QString taskTitle(const QString& task);
    static QString stateWords(const Grant& grant);
    static QString shortMark(const QString& locator);
    // The host of the service's web site, which keeps what was deposited.
    static QString siteHost();

signals:
    void grantsChanged();
    void checkedChanged();
    void busyChanged();
    void errorChanged();
    void lastOutcomeChanged();
    void grantsReadChanged();

private:
    Requests::Context context() const;
    QFuture<bool> answer(std::function<EscrowGrants::Answer(const Requests::Context&)> work);
    QFuture<void> checkUnchecked(std::vector<Grant> grants, std::size_t next);
    void record(const std::string& id, AskerCheck check);

    void setGrantsRead(ListRead read);

    std::vector<Grant> m_grants;
    ListRead m_grantsRead = ListRead::notYet;
    std::vector<QString> m_checked;
    std::map<std::string, AskerCheck> m_standings;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_lastOutcome;
    Url m_base;
    HTTPSession* m_session = nullptr;
    QString m_locator;
    AuthorisedKeys m_authorisedKeys;
};

} // namespace velmora::app

#pragma once

#include "Velmora/Frame/ListRead.h"
#include "VelmoraVault/Directory/ReportReason.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {
class AuthContext;
struct VaultItem;
} // namespace velmora

namespace velmora::Requests {
struct Change;
struct Context;
} // namespace velmora::Requests

namespace velmora::app {

class RequestActivities;

// The asks waiting for this Mac's mark, the agreements it made by answering,
// the verdict on each asker's signature, and every act the person takes on
// them. Reads and acts run on a worker (they wait for the key, the
// confirmation and the network); their results are applied here, on the main
// thread. Shared by the inbox, consent and document-answer sheets.
class RequestsModel : public QObject {
    Q_OBJECT
public:
    using Ask = Requests::Ask;
    using Binding = Requests::Binding;
    using AskerCheck = Requests::AskerCheck;

    RequestsModel(const Url& base, const QString& locator, QObject* parent = nullptr);
    ~RequestsModel() override;

    const Url& base() const { return m_base; }
    // The mark whose requests these are.
    const QString& locator() const { return m_locator; }
    const std::vector<Ask>& inbox() const { return m_inbox; }
    const std::vector<Binding>& bindings() const { return m_bindings; }
    // Whether each list is as a read left it; a list set from outside counts
    // as read.
    ListRead inboxRead() const { return m_inboxRead; }
    ListRead bindingsRead() const { return m_bindingsRead; }
    // Verdicts by ask id. Only grows: an ask is checked once, and its verdict
    // stays after it leaves the inbox.
    const std::map<std::string, AskerCheck>& checked() const { return m_checked; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& lastOutcome() const { return m_lastOutcome; }
    const std::shared_ptr<AuthContext>& session() const { return m_session; }
    RequestActivities& activities() const { return *m_activities; }

    // Equal values are stored silently; a change notifies once.
    void setInbox(std::vector<Ask> inbox);
    void setBindings(std::vector<Binding> bindings);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setLastOutcome(std::optional<QString> outcome);
    void setSession(std::shared_ptr<AuthContext> session);

    // Reads the asks (signed by this mark) and checks each asker not yet
    // checked. A read is stored only when no later read of the asks began and
    // no answer or decline ended while it ran, so a slow read cannot bring
    // back an ask just settled.
    QFuture<void> loadInbox();
    // Reads the agreements; stored only when no later read of them began.
    QFuture<void> loadBindings();

    // The acts; each resolves to whether the directory took it. An act
    // starting clears the sentences of the one before.
    QFuture<bool> answer(const Ask& ask, const std::vector<Canonical::ClaimAnswer>& answers);
    QFuture<bool> decline(const Ask& ask);
    QFuture<bool> revoke(const Binding& binding);
    QFuture<bool> report(const Ask& ask, ReportReason reason, bool block);

    // The answers drawn from the person's items and this mark's own signed
    // documents; proposed ones decline the legal name beside a document
    // question.
    std::vector<Canonical::ClaimAnswer> candidateAnswers(const Ask& ask, const std::vector<VaultItem>& items,
                                                         Date now) const;
    std::vector<Canonical::ClaimAnswer> proposedAnswers(const Ask& ask, const std::vector<VaultItem>& items,
                                                        Date now) const;

    // Why this Mac will not approve the ask's payment, from its verdict.
    std::optional<QString> paymentRefusal(const Ask& ask) const;

    // The keys of the devices on a mark's verified device list, read from
    // the directory. Fails with "that is not a mark" for anything but a mark
    // number, and with the directory's or the verifier's failure otherwise.
    QFuture<std::vector<Bytes>> roster(const QString& mark) const;

signals:
    void inboxChanged();
    void bindingsChanged();
    void checkedChanged();
    void busyChanged();
    void errorChanged();
    void lastOutcomeChanged();
    void listReadChanged();
    void sessionChanged();

private:
    Requests::Context context() const;
    void setRead(ListRead& list, ListRead read);
    // Runs one act on a worker with `busy` set; applies its change here.
    QFuture<bool> act(std::function<Requests::Change(const Requests::Context&)> work);
    void apply(const Requests::Change& change);

    Url m_base;
    QString m_locator;
    std::vector<Ask> m_inbox;
    std::vector<Binding> m_bindings;
    ListRead m_inboxRead = ListRead::notYet;
    ListRead m_bindingsRead = ListRead::notYet;
    std::map<std::string, AskerCheck> m_checked;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_lastOutcome;
    std::shared_ptr<AuthContext> m_session;
    std::unique_ptr<RequestActivities> m_activities;
    // Counted so that an older read never overwrites a newer state.
    std::uint64_t m_inboxReads = 0;
    std::uint64_t m_bindingsReads = 0;
    std::uint64_t m_settled = 0;
};

} // namespace velmora::app

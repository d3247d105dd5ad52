#pragma once

#include "Velmora/Requests/AskerStanding.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Documents/DocumentVerdict.h"
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Requests/PendingChecks.h"
#include "VelmoraVault/Requests/SentRequests.h"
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
}

namespace velmora::app {

// The requests this Mac's mark has sent, with what came back: the listing,
// the results of the answered ones among the first thirty, and for a
// document question the verdict on the document. Reads run on a worker and
// are applied here, on the main thread.
class YourAsksModel : public QObject {
    Q_OBJECT
public:
    using Ask = Requests::Ask;
    using Result = Requests::Outgoing::Result;
    // Judges a document answer against the page photographed when the check
    // was asked (none without one); none when the result holds no answer to
    // the question. Runs on a worker, reading through the list's own reader
    // (its session ends with the list), and may throw: the answer is then
    // not checked yet.
    using VerdictBuilder = std::function<std::optional<DocumentVerdict>(
        const Result& result, const std::string& code, const std::optional<PaperDiff::Input>& page,
        const Requests::Sent::Reader& reader)>;

    YourAsksModel(Url base, QString me, std::shared_ptr<AuthContext> session, VerdictBuilder builder = {},
                  QObject* parent = nullptr);

    const Url& base() const { return m_base; }
    const QString& me() const { return m_me; }
    const std::shared_ptr<AuthContext>& session() const { return m_session; }
    const std::vector<Ask>& asks() const { return m_asks; }
    const std::map<std::string, DocumentVerdict>& verdicts() const { return m_verdicts; }
    const std::map<std::string, Result>& results() const { return m_results; }
    // Whether each result's answer is the asked mark's answer to the request
    // this mark signed; only such an answer is shown or judged.
    const std::map<std::string, Requests::Sent::AnswerStanding>& standings() const { return m_standings; }
    // The answers that came and could not be read or checked yet, by
    // request, with what stopped them; tried again at the next listing and
    // by the row's own "Try again".
    const std::map<std::string, QString>& unchecked() const { return m_unchecked; }
    bool loaded() const { return m_loaded; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }

    // Equal values are stored silently; a change notifies once.
    void setSession(std::shared_ptr<AuthContext> session);
    void setAsks(std::vector<Ask> asks);
    void setLoaded(bool loaded);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // The store of pending page checks; the shared one by default.
    void setPendingChecks(Requests::PendingChecks* checks) { m_checks = checks; }

    // Reads the listing, then the results still missing, one after another.
    // Never fails: a failed listing sets `error`, a failed result is dropped.
    QFuture<void> load();
    // Reads and keeps one request's result with the standing of its answer
    // and, for a document question answered by the asked mark as asked, its
    // verdict. A result that cannot be read, or whose standing or verdict
    // cannot be checked, is not kept: it is unchecked until a later read.
    QFuture<void> fetchResult(const Ask& ask, const std::shared_ptr<AuthContext>& context);

    // The row's status word and chip tone at `now`.
    ChipWords status(const Ask& ask, Date now) const;
    static std::optional<std::string> documentCode(const Ask& ask) { return Requests::Sent::documentCode(ask); }

signals:
    void sessionChanged();
    void asksChanged();
    void verdictsChanged();
    void resultsChanged();
    void loadedChanged();
    void busyChanged();
    void errorChanged();
    void uncheckedChanged();

private:
    QFuture<void> fetchFrom(std::vector<Ask> asks, std::size_t next, std::shared_ptr<AuthContext> context);

    Url m_base;
    QString m_me;
    std::shared_ptr<AuthContext> m_session;
    VerdictBuilder m_builder;
    Requests::PendingChecks* m_checks = nullptr;
    std::vector<Ask> m_asks;
    std::map<std::string, DocumentVerdict> m_verdicts;
    std::map<std::string, Result> m_results;
    std::map<std::string, Requests::Sent::AnswerStanding> m_standings;
    std::map<std::string, QString> m_unchecked;
    bool m_loaded = false;
    bool m_busy = false;
    std::optional<QString> m_error;
};

} // namespace velmora::app

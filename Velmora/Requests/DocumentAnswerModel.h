#pragma once

#include "Velmora/Requests/RequestsModel.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "VelmoraVault/Requests/RequestRecords.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {
class AuthContext;
}

namespace velmora::app {

class ItemsModel;

// The small answer to an ask whose only question is whether the person
// signed one document (perhaps with their legal name): yes only with this
// mark's own signed record of it, no as a plain negative answer, the name
// only beside a yes the person chose to send it with, and every other
// question declined. It prepares the answers; the requests model signs and
// posts them. Main thread only.
class DocumentAnswerModel : public QObject {
    Q_OBJECT
public:
    using Ask = Requests::Ask;
    // Opens the person's details with the context; by default the items
    // model's own unlock.
    using Unlock = std::function<QFuture<void>(const std::shared_ptr<AuthContext>&)>;

    static constexpr const char* legalNameKey = "field:legal_name";

    DocumentAnswerModel(QString code, QString asker, RequestsModel& requests, ItemsModel& vault, Url base,
                        std::optional<Ask> ask, std::optional<bool> leaning = std::nullopt,
                        QObject* parent = nullptr);

    // Whether an ask is for this sheet: its claim keys, each counted once,
    // are the document question for `code` and at most the legal name.
    static bool fitsSheet(const Ask& ask, const std::string& code);

    const QUuid& id() const { return m_id; }
    const QString& code() const { return m_code; }
    const QString& asker() const { return m_asker; }
    RequestsModel& requests() const { return m_requests; }
    ItemsModel& vault() const { return m_vault; }
    const Url& base() const { return m_base; }
    const std::optional<Ask>& ask() const { return m_ask; }
    // A preset answer a maker may pass; kept, never acted on.
    const std::optional<bool>& leaning() const { return m_leaning; }
    bool sendName() const { return m_sendName; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // None until answered; then whether the answer was "signed".
    const std::optional<bool>& done() const { return m_done; }
    // The ask, once it turned out to hold more than this sheet answers.
    const std::optional<Ask>& needsFullScreen() const { return m_needsFullScreen; }
    // The asker's mark drawing, written by the sheet.
    const std::optional<Requests::NoticeTrace>& trace() const { return m_trace; }
    // True without an ask, else whether the ask asks for the legal name.
    bool asksForName() const;

    // Equal values are stored silently; a change notifies once.
    void setAsk(std::optional<Ask> ask);
    void setSendName(bool sendName);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setDone(std::optional<bool> done);
    void setNeedsFullScreen(std::optional<Ask> ask);
    void setTrace(std::optional<Requests::NoticeTrace> trace);
    void setUnlock(Unlock unlock) { m_unlock = std::move(unlock); }

    // Answers "I signed it" (true) or "I didn't" (false). Ends with busy
    // false and the outcome in done or error; never fails.
    QFuture<void> send(bool signedIt);

signals:
    void askChanged();
    void sendNameChanged();
    void busyChanged();
    void errorChanged();
    void doneChanged();
    void needsFullScreenChanged();
    void traceChanged();

private:
    QFuture<void> answerWith(bool signedIt, const std::shared_ptr<AuthContext>& context);
    QFuture<void> post(bool signedIt);
    void finish();

    QUuid m_id;
    QString m_code;
    QString m_asker;
    RequestsModel& m_requests;
    ItemsModel& m_vault;
    Url m_base;
    std::optional<Ask> m_ask;
    std::optional<bool> m_leaning;
    bool m_sendName = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<bool> m_done;
    std::optional<Ask> m_needsFullScreen;
    std::optional<Requests::NoticeTrace> m_trace;
    Unlock m_unlock;
};

} // namespace velmora::app

#pragma once

#include "VelmoraVault/Asks/Asking.h"
#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Requests/OutgoingFollow.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {
class Sleeper;
}

namespace velmora::app {

// The asker's side of one request to one other mark, for as long as the
// sheet that composes and follows it is open: the questions, whether this
// Mac's mark may send, the request once made, its result as it is followed,
// the values collected from the answer and the verdicts on what it claims.
// Network, key and confirmation work runs on a worker; its results are
// applied here, on the main thread.
class AskModel : public QObject {
    Q_OBJECT
public:
    using Pick = Requests::Outgoing::Pick;
    using Standing = Requests::Outgoing::Standing;
    using Result = Requests::Outgoing::Result;
    using Made = Requests::Outgoing::Made;
    using DocumentCheck = Requests::Outgoing::DocumentCheck;
    using AnswerSignature = Requests::Outgoing::AnswerSignature;

    AskModel(const Url& base, QString subject, std::optional<QString> subjectLabel, std::optional<QString> me,
             QObject* parent = nullptr);
    // Stops a loop still following and waits for it.
    ~AskModel() override;

    const Url& base() const { return m_base; }
    // The mark being asked; also the model's identity.
    const QString& subject() const { return m_subject; }
    const std::optional<QString>& subjectLabel() const { return m_subjectLabel; }
    const std::optional<QString>& me() const { return m_me; }
    const Standing& standing() const { return m_standing; }
    const QString& requester() const { return m_requester; }
    const QString& purpose() const { return m_purpose; }
    std::int64_t ttlHours() const { return m_ttlHours; }
    const std::vector<Pick>& picks() const { return m_picks; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<Made>& made() const { return m_made; }
    const std::optional<Result>& result() const { return m_result; }
    const std::optional<QString>& pollProblem() const { return m_pollProblem; }
    const std::map<std::string, DocumentCheck>& documentChecks() const { return m_documentChecks; }
    const std::optional<Result>& collected() const { return m_collected; }
    bool valuesDeclined() const { return m_valuesDeclined; }
    // Whether the answer shown was signed by the mark asked.
    AnswerSignature answerSignature() const { return m_answerSignature; }
    // Why the answer's signature could not be checked yet; absent once it was.
    const std::optional<QString>& checkProblem() const { return m_checkProblem; }

    // Equal values are stored silently; a change notifies once. `made`
    // notifies on every assignment, and every assignment of the requester
    // is written to the standard defaults as the name offered next time.
    void setStanding(Standing standing);
    void setRequester(QString requester);
    void setPurpose(QString purpose);
    void setTtlHours(std::int64_t hours);
    void setPicks(std::vector<Pick> picks);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setMade(std::optional<Made> made);
    void setResult(std::optional<Result> result);
    void setPollProblem(std::optional<QString> problem);
    void setDocumentChecks(std::map<std::string, DocumentCheck> checks);
    void setCollected(std::optional<Result> collected);
    void setValuesDeclined(bool declined);
    void setAnswerSignature(AnswerSignature verdict);
    void setCheckProblem(std::optional<QString> problem);

    // What the following loop waits with; the shared thread sleeper when none.
    void setSleeper(Sleeper* sleeper) { m_sleeper = sleeper; }

    // Whether this Mac's mark may send; starts over from checking.
    QFuture<void> checkStanding();

    // Composing.
    void toggle(const std::string& key, Canonical::ClaimMode mode);
    void remove(const std::string& key);
    void setReason(const QString& text, const std::string& key);
    void setExpect(const QString& text, const std::string& key);
    bool addDocumentQuestion(const QString& code);
    void askForLegalName();
    Asking::Draft draft() const;
    bool canSend() const;
    QString pickSummary() const;

    // Signs and sends the composed request; true when the directory made it.
    QFuture<bool> send();
    // Clears the model for another request to the same mark.
    void startOver();

    // Reads the made request's result until it ends or stop() is called.
    QFuture<void> follow();
    void stop();
    // "Try again": reads the made request's result again at once, checks
    // what could not be checked before, and goes on following it.
    QFuture<void> checkAgain();
    // One read of a request's result, with the checks of its answer that
    // did not finish before.
    QFuture<void> refresh(const std::string& id);

    static constexpr const char* requesterDefaultsKey = "velmora.ask.requester";

signals:
    void standingChanged();
    void requesterChanged();
    void purposeChanged();
    void ttlHoursChanged();
    void picksChanged();
    void busyChanged();
    void errorChanged();
    void madeChanged();
    void resultChanged();
    void pollProblemChanged();
    void documentChecksChanged();
    void collectedChanged();
    void valuesDeclinedChanged();
    void answerSignatureChanged();
    void checkProblemChanged();

private:
    Requests::Outgoing::Composition composition() const;
    Requests::Outgoing::Follower follower() const;
    Requests::Outgoing::FollowState followState() const;
    void apply(const Requests::Outgoing::FollowState& state);
    QFuture<void> runFollowing(std::function<void(const Requests::Outgoing::Follower&,
                                                  Requests::Outgoing::FollowState&, std::stop_token,
                                                  const Requests::Outgoing::FollowChanged&)>
                                   work);

    Url m_base;
    QString m_subject;
    std::optional<QString> m_subjectLabel;
    std::optional<QString> m_me;
    Standing m_standing;
    QString m_requester;
    QString m_purpose;
    std::int64_t m_ttlHours = Asking::defaultTTLHours;
    std::vector<Pick> m_picks;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<Made> m_made;
    std::optional<Result> m_result;
    std::optional<QString> m_pollProblem;
    std::map<std::string, DocumentCheck> m_documentChecks;
    std::optional<Result> m_collected;
    bool m_valuesDeclined = false;
    AnswerSignature m_answerSignature = AnswerSignature::notYetCheckable;
    std::optional<QString> m_checkProblem;
    Sleeper* m_sleeper = nullptr;
    std::stop_source m_stop;
    QFuture<void> m_following;
    // Loops stopped by "Try again", still ending.
    std::vector<QFuture<void>> m_stopped;
};

} // namespace velmora::app

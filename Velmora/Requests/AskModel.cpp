/*
 * Holds what the screen for one outgoing request shows, from composing and sending it to following
 * its answer. Edits go through a temporary Composition, and the picks it returns are stored by
 * setters that signal changes. Directory work runs on a worker pool with copies of the model's
 * values, and its results come back to the main thread before they touch a member. Following needs
 * a request that was made; m_stop ends it, and a loop that was stopped can no longer change the
 * model.
 */
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/AskModel.h"

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/DealtWith.h"

#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace Outgoing = Requests::Outgoing;

namespace {

// No value stays no value, while an empty text stays an empty text; the two are not folded
// together.
std::optional<QString> toQt(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

std::optional<std::string> toStd(const std::optional<QString>& text)
{
    if (!text) return std::nullopt;
    return text->toStdString();
}

// Stores the value and says whether it changed, so a setter can signal real changes only and
// listeners that write back do not go round in circles. Both arguments must have the same type,
// since T is deduced from each.
template <typename T>
bool assign(T& field, T value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}

// Carries the result of a send from the worker to the main thread. When made is empty the send
// failed, and failure holds the text to show.
struct SendOutcome {
    std::optional<Outgoing::Made> made;
    std::string failure;
};

} // namespace

// The requester's name is carried over from the last time it was set, or is empty if none is
// stored. Without a mark of one's own the standing is settled at once, and no signal is needed
// because nobody can be connected yet.
AskModel::AskModel(const Url& base, QString subject, std::optional<QString> subjectLabel, std::optional<QString> me,
                   QObject* parent)
    : QObject(parent), m_base(base), m_subject(std::move(subject)), m_subjectLabel(std::move(subjectLabel)),
      m_me(std::move(me))
{
    m_requester = QString::fromStdString(Defaults::standard()->string(requesterDefaultsKey).value_or(""));
    if (!m_me) m_standing = Standing::of(Standing::Kind::noMark);
}

// Stop comes before the waits; otherwise they would last until the loops ended by themselves.
// Loops replaced by checkAgain() are waited for too. A future that was never given work counts as
// finished, so a model that followed nothing does not block here.
AskModel::~AskModel()
{
    m_stop.request_stop();
    m_following.waitForFinished();
    for (QFuture<void>& stopped : m_stopped) stopped.waitForFinished();
}

void AskModel::setStanding(Standing standing)
{
    if (assign(m_standing, std::move(standing))) emit standingChanged();
}

void AskModel::setRequester(QString requester)
{
    // Stored before the assignment, because that moves the text out of the parameter.
    Defaults::standard()->set(requesterDefaultsKey, requester.toStdString());
    if (assign(m_requester, std::move(requester))) emit requesterChanged();
}

void AskModel::setPurpose(QString purpose)
{
    if (assign(m_purpose, std::move(purpose))) emit purposeChanged();
}

void AskModel::setTtlHours(std::int64_t hours)
{
    if (assign(m_ttlHours, hours)) emit ttlHoursChanged();
}

void AskModel::setPicks(std::vector<Pick> picks)
{
    if (assign(m_picks, std::move(picks))) emit picksChanged();
}

void AskModel::setBusy(bool busy)
{
    if (assign(m_busy, busy)) emit busyChanged();
}

void AskModel::setError(std::optional<QString> error)
{
    if (assign(m_error, std::move(error))) emit errorChanged();
}

// Signals even when the value is the same, unlike the other setters here, which compare first.
void AskModel::setMade(std::optional<Made> made)
{
    m_made = std::move(made);
    emit madeChanged();
}

void AskModel::setResult(std::optional<Result> result)
{
    if (assign(m_result, std::move(result))) emit resultChanged();
}

void AskModel::setPollProblem(std::optional<QString> problem)
{
    if (assign(m_pollProblem, std::move(problem))) emit pollProblemChanged();
}

void AskModel::setDocumentChecks(std::map<std::string, DocumentCheck> checks)
{
    if (assign(m_documentChecks, std::move(checks))) emit documentChecksChanged();
}

void AskModel::setCollected(std::optional<Result> collected)
{
    if (assign(m_collected, std::move(collected))) emit collectedChanged();
}

void AskModel::setValuesDeclined(bool declined)
{
    if (assign(m_valuesDeclined, declined)) emit valuesDeclinedChanged();
}

void AskModel::setAnswerSignature(AnswerSignature verdict)
{
    if (assign(m_answerSignature, verdict)) emit answerSignatureChanged();
}

void AskModel::setCheckProblem(std::optional<QString> problem)
{
    if (assign(m_checkProblem, std::move(problem))) emit checkProblemChanged();
}

// Asks the directory on the pool and shows "checking" until the answer is in. Without a mark there
// is nothing to ask about, so the future is ready at once.
QFuture<void> AskModel::checkStanding()
{
    if (!m_me) {
        setStanding(Standing::of(Standing::Kind::noMark));
        return QtFuture::makeReadyFuture();
    }
    setStanding(Standing::of(Standing::Kind::checking));
    // A copy for the worker, which must not read the model's members from its own thread.
    const Outgoing::Sender sender{m_base, toStd(m_me)};
    // The check is the screen's: once the model has gone with it, nothing is
    // left to ask the directory for.
    const std::stop_token stop = stopWithOwner(this);
    return afterWork(this,
                     QtConcurrent::run(workPool(), [sender, stop] { return Outgoing::checkStanding(sender, std::nullopt, stop); }),
                     [this](Standing standing) { setStanding(std::move(standing)); });
}

// Builds a separate copy of the form. Changing it does nothing to the model until the picks are
// handed to setPicks().
Outgoing::Composition AskModel::composition() const
{
    Outgoing::Composition c;
    c.subject = m_subject.toStdString();
    c.me = toStd(m_me);
    c.requester = m_requester.toStdString();
    c.purpose = m_purpose.toStdString();
    c.ttlHours = m_ttlHours;
    c.picks = m_picks;
    return c;
}

// The rules for picks live in Composition. This and the edits below change a copy and store its
// picks, so picksChanged is sent only when the list really differs.
void AskModel::toggle(const std::string& key, Canonical::ClaimMode mode)
{
    Outgoing::Composition c = composition();
    c.toggle(key, mode);
    setPicks(std::move(c.picks));
}

void AskModel::remove(const std::string& key)
{
    Outgoing::Composition c = composition();
    c.remove(key);
    setPicks(std::move(c.picks));
}

void AskModel::setReason(const QString& text, const std::string& key)
{
    Outgoing::Composition c = composition();
    c.setReason(text.toStdString(), key);
    setPicks(std::move(c.picks));
}

void AskModel::setExpect(const QString& text, const std::string& key)
{
    Outgoing::Composition c = composition();
    c.setExpect(text.toStdString(), key);
    setPicks(std::move(c.picks));
}

// A code that is refused leaves the picks as they were and shows the sentence about codes; one
// that is accepted also clears an earlier error.
bool AskModel::addDocumentQuestion(const QString& code)
{
    Outgoing::Composition c = composition();
    if (!c.addDocumentQuestion(code.toStdString())) {
        // The length is passed along because a view of text need not end in a zero byte.
        setError(QString::fromUtf8(Outgoing::documentCodeSentence.data(),
                                   static_cast<qsizetype>(Outgoing::documentCodeSentence.size())));
        return false;
    }
    setError(std::nullopt);
    setPicks(std::move(c.picks));
    return true;
}

void AskModel::askForLegalName()
{
    Outgoing::Composition c = composition();
    c.askForLegalName();
    setPicks(std::move(c.picks));
}

Asking::Draft AskModel::draft() const { return composition().draft(); }

// Worked out afresh from the current fields on each call, with m_busy included so that a send
// under way counts.
bool AskModel::canSend() const { return Outgoing::canSend(m_standing, draft(), m_busy); }

QString AskModel::pickSummary() const { return QString::fromStdString(composition().pickSummary()); }

// A refusal becomes the error text and a ready future of false, with no work started. Otherwise
// the future gives true once the request is made and false if sending failed.
QFuture<bool> AskModel::send()
{
    const Outgoing::Sender sender{m_base, toStd(m_me)};
    // Taken once, so that the draft sent and the prompt the person confirms describe the same
    // picks, even if the form changes meanwhile.
    const Outgoing::Composition c = composition();
    const Asking::Draft draft = c.draft();
    if (auto refusal = Outgoing::sendRefusal(sender, m_standing, draft)) {
        setError(QString::fromStdString(*refusal));
        return QtFuture::makeReadyFuture(false);
    }
    setBusy(true);
    const std::string prompt = Outgoing::sendPrompt(c.subject, c.pickSummary());
    const std::string subject = c.subject;
    return afterWork(this, QtConcurrent::run(workPool(), [sender, draft, prompt, subject] {
               SendOutcome outcome;
               try {
                   // Exceptions are turned into text on the worker, so the main thread only has to
                   // look at whether made is set.
                   outcome.made = Outgoing::sendDraft(sender, draft, prompt);
               } catch (const std::exception& error) {
                   outcome.failure = Outgoing::failureText(error, sender.base);
                   return outcome;
               }
               // Reached after a successful send alone, since the failure branch has returned by
               // then.
               Requests::DealtWith::shared().record(subject, sender.base, *sender.http);
               return outcome;
           }),
            [this](SendOutcome outcome) {
            // After a failure the request made before, if there is one, and its result stay as
            // they are.
            if (!outcome.made) {
                setError(QString::fromStdString(outcome.failure));
                setBusy(false);
                return false;
            }
            setMade(std::move(outcome.made));
            // The result and poll problem belong to the request before this one and must not
            // appear beside the new one.
            setResult(std::nullopt);
            setPollProblem(std::nullopt);
            setError(std::nullopt);
            // Cleared last, so that a listener to busyChanged finds the new request and the
            // cleared error already in place.
            setBusy(false);
            return true;
        });
}

// Clears the form and what was learned about the answer. The requester's name, the hours and the
// standing are kept for the next request.
void AskModel::startOver()
{
    setMade(std::nullopt);
    setResult(std::nullopt);
    setCollected(std::nullopt);
    setValuesDeclined(false);
    setPollProblem(std::nullopt);
    setDocumentChecks({});
    setAnswerSignature(AnswerSignature::notYetCheckable);
    setCheckProblem(std::nullopt);
    setPicks({});
    setPurpose(QString());
    setError(std::nullopt);
}

Outgoing::Follower AskModel::follower() const
{
    Outgoing::Follower follower;
    follower.sender = {m_base, toStd(m_me)};
    follower.subject = m_subject.toStdString();
    if (m_made) follower.asked = m_made->asked;
    follower.sleeper = m_sleeper;
    return follower;
}

// The loop works on this copy of what is already known, so it continues from there and the members
// stay on the main thread.
Outgoing::FollowState AskModel::followState() const
{
    Outgoing::FollowState state;
    state.result = m_result;
    state.collected = m_collected;
    state.pollProblem = toStd(m_pollProblem);
    state.valuesDeclined = m_valuesDeclined;
    state.documentChecks = m_documentChecks;
    state.answerSignature = m_answerSignature;
    state.checkProblem = toStd(m_checkProblem);
    return state;
}

// The way back from followState(). Collected values are stored before the result, so a listener to
// resultChanged already finds them. Parts that did not change send no signal.
void AskModel::apply(const Outgoing::FollowState& state)
{
    setPollProblem(toQt(state.pollProblem));
    setValuesDeclined(state.valuesDeclined);
    setCollected(state.collected);
    setResult(state.result);
    setDocumentChecks(state.documentChecks);
    setAnswerSignature(state.answerSignature);
    setCheckProblem(toQt(state.checkProblem));
}

// Starts work on the pool with copies of the follower, the state and the stop token. The changes
// it reports go back to the main thread and through apply().
QFuture<void> AskModel::runFollowing(
    std::function<void(const Outgoing::Follower&, Outgoing::FollowState&, std::stop_token,
                       const Outgoing::FollowChanged&)>
        work)
{
    Outgoing::Follower who = follower();
    Outgoing::FollowState state = followState();
    const std::stop_token stop = m_stop.get_token();
    // The sheet's reads end with its loop, mid-read too.
    const auto reads = std::make_shared<StoppableSession>(*who.sender.http, stop);
    // The follower holds a plain pointer, so the session must outlive the work; the worker's
    // lambda captures reads for that reason.
    who.sender.http = reads.get();
    // Each change is applied on the main thread in the order it happened;
    // a model already gone drops what is still on its way.
    // A loop that was stopped no longer speaks for the sheet: what it still
    // finds (a read cut short by the stop) is dropped.
    const Outgoing::FollowChanged changed = [back = HandBack(this), self = this,
                                             stop](const Outgoing::FollowState& now) {
        if (stop.stop_requested()) return;
        back([self, now, stop] {
            if (!stop.stop_requested()) self->apply(now);
        });
    };
    // Mutable, because the work updates its own copy of the state as it goes.
    QFuture<void> running = QtConcurrent::run(workPool(), [who, state, stop, changed, work, reads]() mutable {
        work(who, state, stop, changed);
    });
    m_following = running;
    return running;
}

QFuture<void> AskModel::follow()
{
    if (!m_made) return QtFuture::makeReadyFuture();
    // A source that was asked to stop cannot be reset, so each loop gets a new one. Loops started
    // earlier keep the token of the old source.
    m_stop = std::stop_source();
    const std::string id = m_made->id;
    return runFollowing([id](const Outgoing::Follower& who, Outgoing::FollowState& state, std::stop_token stop,
                             const Outgoing::FollowChanged& changed) {
        Outgoing::follow(who, id, state, stop, changed);
    });
}

// Only asks; it does not wait. The loop may still be finishing after this returns.
void AskModel::stop() { m_stop.request_stop(); }

QFuture<void> AskModel::checkAgain()
{
    if (!m_made) return QtFuture::makeReadyFuture();
    // The loop starts over with a read at once; the answer's checks that did
    // not finish run again in that pass.
    stop();
    // Finished loops are dropped here so that the list does not grow with each call.
    std::erase_if(m_stopped, [](const QFuture<void>& loop) { return loop.isFinished(); });
    // The stopped loop may still be running. It is kept for the destructor to wait on, as waiting
    // here would hold up the main thread. After two quick calls, m_stopped can hold two loops
    // while m_following is the third.
    m_stopped.push_back(m_following);
    return follow();
}

// Takes the id from the caller, so it does not depend on m_made. The work is not handed the stop
// token, but its reads and the changes it reports are still bound to it through runFollowing().
QFuture<void> AskModel::refresh(const std::string& id)
{
    return runFollowing([id](const Outgoing::Follower& who, Outgoing::FollowState& state, std::stop_token,
                             const Outgoing::FollowChanged& changed) { Outgoing::refresh(who, id, state, changed); });
}

} // namespace velmora::app

/*
 * Carries a document check from look-up through asking and following to a verdict and, if wanted,
 * a report. lookUp, ask, follow and report share one shape: they copy what the job needs while
 * still on the model's thread, run it on the work pool, and change the model again in the
 * completion handed to afterWork. State changes pass through setCheckState, which also moves the
 * scanner's own state. A follow is not started here: a listener to checkStateChanged calls it once
 * the state is asking, and can stop it through a token that is joined with the model's own.
 */
#include "Velmora/Documents/DocumentCheckModel.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/AskModel.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/PendingChecks.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <future>
#include <memory>

namespace velmora::app {

namespace Check = velmora::DocumentCheck;

namespace {

template <typename T>
bool assign(T& field, T value)
{
    if (field == value) return false;
    field = std::move(value);
    return true;
}


// Stops when either of two tokens does, for as long as it lives.
struct EitherStop {
    EitherStop(std::stop_token a, std::stop_token b)
        : first(std::move(a), [this] { both.request_stop(); }), second(std::move(b), [this] { both.request_stop(); })
    {
    }
    // Must stay declared before the callbacks: a token already stopped runs its callback inside
    // the constructor, which needs this source alive, and on destruction the callbacks are
    // unhooked before the source goes.
    std::stop_source both;
    std::stop_callback<std::function<void()>> first;
    std::stop_callback<std::function<void()>> second;
};

} // namespace

// What the text means depends on the kind: for asking it is the request's ID, for closed and
// failed a sentence to show. Unchecked carries both, with the ID in a field of its own.
DocumentCheckState scannerState(const velmora::DocumentCheckState& state)
{
    using From = velmora::DocumentCheckState::Case;
    using To = DocumentCheckState::Kind;
    DocumentCheckState shown;
    switch (state.kind) {
    case From::asking: shown.kind = To::asking; shown.requestID = QString::fromStdString(state.text); break;
    case From::verdict: shown.kind = To::verdict; break;
    case From::closed: shown.kind = To::closed; shown.sentence = QString::fromStdString(state.text); break;
    case From::failed: shown.kind = To::failed; shown.sentence = QString::fromStdString(state.text); break;
    case From::lookingUp: shown.kind = To::lookingUp; break;
    case From::confirm: shown.kind = To::confirm; break;
    case From::sending: shown.kind = To::sending; break;
    case From::unchecked:
        shown.kind = To::unchecked;
        shown.requestID = QString::fromStdString(state.requestID);
        shown.sentence = QString::fromStdString(state.text);
        break;
    }
    return shown;
}

// The parameter has been moved into the base by the time m_page is set, so the page is read
// through this->inputs(), not from the parameter of the same name.
DocumentCheckModel::DocumentCheckModel(DocumentCheckInputs inputs, QObject* parent)
    : DocumentCheck(std::move(inputs), parent), m_page(this->inputs().page)
{
}

DocumentCheckModel::~DocumentCheckModel() { m_ending.request_stop(); }

std::size_t DocumentCheckModel::readableLineCount() const { return Check::readableLineCount(m_page); }

// Built from the codes handed in, not from code(), which a look-up may replace. With subject "abc"
// and no codes it is "abc:".
QString DocumentCheckModel::id() const
{
    return QString::fromStdString(subject()) + QLatin1Char(':') +
           (inputs().codes.empty() ? QString() : QString::fromStdString(inputs().codes.front()));
}

// The scanner's state is set before the signal, so a listener to checkStateChanged finds both in
// step. An equal state returns early and emits nothing, so it starts no new follow either.
void DocumentCheckModel::setCheckState(velmora::DocumentCheckState state)
{
    if (!assign(m_checkState, std::move(state))) return;
    setState(scannerState(m_checkState));
    emit checkStateChanged();
}

void DocumentCheckModel::setVerdictRequestID(std::optional<QString> id)
{
    if (assign(m_verdictRequestID, std::move(id))) emit verdictRequestIDChanged();
}

void DocumentCheckModel::setReportOutcome(std::optional<QString> outcome)
{
    if (assign(m_reportOutcome, std::move(outcome))) emit reportOutcomeChanged();
}

void DocumentCheckModel::setReporting(bool reporting)
{
    if (assign(m_reporting, reporting)) emit reportingChanged();
}

// Made afresh for a job, so that the worker has no need of the model itself. Session, clock and
// recogniser go in as they were set, null when none was.
Check::Context DocumentCheckModel::context() const
{
    Check::Context c;
    c.base = inputs().base;
    c.me = inputs().me;
    c.subject = subject();
    c.http = m_session;
    c.clock = m_clock;
    c.photo = inputs().photo;
    c.lineUnderCard = inputs().lineUnderCard;
    c.scannedCard = inputs().scannedCard;
    c.recogniser = m_recogniser;
    return c;
}

QFuture<void> DocumentCheckModel::lookUp()
{
    setCheckState(velmora::DocumentCheckState::lookingUp());
    Check::Context c = context();
    // The look-up is the screen's: it ends with the model.
    const auto reads = std::make_shared<StoppableSession>(c.session(), stopWithOwner(this));
    // The context is given only a plain pointer to the session, so the job's lambda captures reads
    // as well, to keep it alive until the work is over.
    c.http = reads.get();
    // A page the scanner did not read whole is read by the check, against
    // the record it is judged with, where the scanner reads its pages: the
    // look-up's thread waits for it there. The task is shared with the
    // page worker, which may still be leaving it when its result is ready.
    c.readOn = [](std::function<std::vector<OCRLine>()> read) {
        auto task = std::make_shared<std::packaged_task<std::vector<OCRLine>()>>(std::move(read));
        std::future<std::vector<OCRLine>> lines = task->get_future();
        pageWorker().start([task] { (*task)(); });
        return lines.get();
    };
    const std::vector<std::string> codes = inputs().codes;
    const std::vector<OCRLine> page = m_page;
    return afterWork(this, QtConcurrent::run(workPool(), [c, codes, page, reads] { return Check::lookUp(c, codes, page); }),
                     [this](Check::Lookup found) {
                         // Code and page go in before the state: setCheckState signals at once,
                         // and a screen redrawn by it reads both.
                         if (found.code) setCode(QString::fromStdString(*found.code));
                         if (found.page) m_page = std::move(*found.page);
                         setCheckState(std::move(found.state));
                     });
}

QFuture<void> DocumentCheckModel::ask()
{
    const Check::Context c = context();
    if (!c.me) {
        setCheckState(velmora::DocumentCheckState::failed(std::string(Check::noMarkSentence)));
        return QtFuture::makeReadyFuture();
    }
    setCheckState(velmora::DocumentCheckState::sending());
    const std::string asked = code().toStdString();
    const std::optional<std::string> stored = Defaults::standard()->string(AskModel::requesterDefaultsKey);
    return afterWork(this, QtConcurrent::run(workPool(), [c, asked, stored] { return Check::ask(c, asked, stored); }),
                     [this, c, asked](Check::Asked outcome) {
                         // Recorded before the state changes, since that change can make a
                         // listener start following at once; an ask that was not sent leaves no
                         // record.
                         if (outcome.sent) {
                             const KnownMarks shared;
                             Check::recordAsk(m_pending ? *m_pending : Requests::PendingChecks::shared(),
                                              m_known ? *m_known : shared, c, *outcome.sent, asked, m_page);
                         }
                         setCheckState(std::move(outcome.state));
                     });
}

QFuture<void> DocumentCheckModel::follow(std::stop_token stop)
{
    using Case = velmora::DocumentCheckState::Case;
    const bool asking = m_checkState.kind == Case::asking;
    const bool rechecking = m_checkState.kind == Case::unchecked && m_held;
    if (!asking && !rechecking) return QtFuture::makeReadyFuture();
    Check::Context c = context();
    // The answer is judged against the code this computer asked about.
    if (!code().isEmpty()) c.askedCode = code().toStdString();
    // The two kinds keep the request's ID in different places: asking in text, unchecked in
    // requestID, where text is the reason shown.
    const std::string id = asking ? m_checkState.text : m_checkState.requestID;
    const std::vector<OCRLine> page = m_page;
    Sleeper* sleeper = m_sleeper ? m_sleeper : &ThreadSleeper::shared();
    // Shared by the job and its completion, so the join of the two tokens lasts until the result
    // has been judged.
    auto either = std::make_shared<EitherStop>(stop, m_ending.get_token());
    // Every read of the follow ends with it, mid-read too.
    const auto reads = std::make_shared<StoppableSession>(c.session(), either->both.get_token());
    c.http = reads.get();
    // Empty when following an asking state, even if m_held still has an answer, so that the
    // request is read anew.
    const std::optional<Requests::Outgoing::Result> held = rechecking ? m_held : std::nullopt;
    return afterWork(this,
                     QtConcurrent::run(workPool(), [c, id, page, sleeper, either, reads, held] {
                         const std::stop_token token = either->both.get_token();
                         if (held) return Check::recheck(c, id, *held, page, *sleeper, token);
                         return Check::follow(c, id, page, *sleeper, token);
                     }),
                     [this, either](std::optional<Check::Opened> opened) {
                         // A follow whose task ended meanwhile no longer speaks for the check.
                         if (!opened || either->both.stop_requested()) return;
                         apply(*opened);
                     });
}

// m_held is left as it is, so that an attempt which ends unchecked without a new answer still has
// the earlier one to check.
void DocumentCheckModel::readAnswerAgain()
{
    if (m_checkState.kind != velmora::DocumentCheckState::Case::unchecked) return;
    // Back to following the same request: its first status read is at once,
    // and an answered status is read and checked anew.
    setCheckState(velmora::DocumentCheckState::asking(m_checkState.requestID));
}

void DocumentCheckModel::apply(const Check::Opened& opened)
{
    if (opened.verdictRequestID) setVerdictRequestID(QString::fromStdString(*opened.verdictRequestID));
    // A check that could not finish keeps the answer it had, when this one
    // could not read it anew.
    if (opened.state.kind != velmora::DocumentCheckState::Case::unchecked) m_held.reset();
    else if (opened.held) m_held = opened.held;
    // Last, because the signal can start the next follow at once, and that follow reads m_held.
    setCheckState(opened.state);
}

QFuture<void> DocumentCheckModel::report(bool alsoBlock)
{
    const Check::Context c = context();
    if (!c.me || !m_verdictRequestID) return QtFuture::makeReadyFuture();
    setReporting(true);
    const std::string requestID = m_verdictRequestID->toStdString();
    const std::string reported = code().toStdString();
    return afterWork(this,
                     QtConcurrent::run(workPool(), [c, reported, requestID, alsoBlock] {
                         return Check::report(c, reported, requestID, alsoBlock);
                     }),
                     [this](std::string outcome) {
                         // Outcome first: when reporting turns false, a redraw already finds the
                         // outcome and does not offer the report again.
                         setReportOutcome(QString::fromStdString(outcome));
                         setReporting(false);
                     });
}

} // namespace velmora::app

#include "Velmora/Requests/RequestsModel.h"

#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/RequestActivities.h"
#include "VelmoraVault/Requests/RequestActs.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>

#include <set>

namespace velmora::app {

namespace {

std::optional<QString> toQt(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

// A read's outcome: the list, or the sentence of its failure.
template <typename T>
struct ReadResult {
    std::vector<T> list;
    std::optional<std::string> failure;
};

} // namespace

RequestsModel::RequestsModel(const Url& base, const QString& locator, QObject* parent)
    : QObject(parent), m_base(base), m_locator(locator), m_activities(std::make_unique<RequestActivities>())
{
}

RequestsModel::~RequestsModel() = default;

void RequestsModel::setRead(ListRead& list, ListRead read)
{
    if (list == read) return;
    list = read;
    emit listReadChanged();
}

void RequestsModel::setInbox(std::vector<Ask> inbox)
{
    setRead(m_inboxRead, ListRead::read);
    if (m_inbox == inbox) return;
    m_inbox = std::move(inbox);
    emit inboxChanged();
}

void RequestsModel::setBindings(std::vector<Binding> bindings)
{
    setRead(m_bindingsRead, ListRead::read);
    if (m_bindings == bindings) return;
    m_bindings = std::move(bindings);
    emit bindingsChanged();
}

void RequestsModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void RequestsModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void RequestsModel::setLastOutcome(std::optional<QString> outcome)
{
    if (m_lastOutcome == outcome) return;
    m_lastOutcome = std::move(outcome);
    emit lastOutcomeChanged();
}

void RequestsModel::setSession(std::shared_ptr<AuthContext> session)
{
    if (m_session == session) return;
    m_session = std::move(session);
    emit sessionChanged();
}

Requests::Context RequestsModel::context() const
{
    Requests::Context context;
    context.base = m_base;
    context.locator = m_locator.toStdString();
    context.session = m_session;
    context.locale = QLocale().name().toStdString();
    return context;
}

QFuture<void> RequestsModel::loadInbox()
{
    const std::uint64_t read = ++m_inboxReads;
    const std::uint64_t settledAtStart = m_settled;
    setBusy(true);
    Requests::Context context = this->context();
    // A read no one is left to show ends with its model.
    const auto reads = std::make_shared<StoppableSession>(*context.http, stopWithOwner(this));
    context.http = reads.get();
    return afterWork(this, QtConcurrent::run(workPool(), [context, reads] {
               ReadResult<Ask> result;
               try {
                   result.list = Requests::readInbox(context);
               } catch (const std::exception& error) {
                   result.failure = Requests::failureText(error, context.base);
               }
               return result;
           }),
            [this, read, settledAtStart, context, reads](ReadResult<Ask> result) {
                  if (result.failure) {
                      // The list kept is not what the directory holds now.
                      if (read == m_inboxReads) setRead(m_inboxRead, ListRead::failed);
                      setError(QString::fromStdString(*result.failure));
                      setBusy(false);
                      return QFuture<void>(QtFuture::makeReadyFuture());
                  }
                  if (read == m_inboxReads && settledAtStart == m_settled) {
                      setInbox(result.list);
                      setError(std::nullopt);
                  }
                  std::vector<Ask> unchecked;
                  for (const Ask& ask : result.list)
                      if (!m_checked.count(ask.id)) unchecked.push_back(ask);
                  // One asker after another; a failure is that ask's verdict.
                  return afterWork(this, QtConcurrent::run(workPool(), [context, reads, unchecked] {
                             std::vector<std::pair<std::string, AskerCheck>> verdicts;
                             for (const Ask& ask : unchecked)
                                 verdicts.emplace_back(ask.id, Requests::checkAsker(context, ask));
                             return verdicts;
                         }),
                          [this](std::vector<std::pair<std::string, AskerCheck>> verdicts) {
                          for (auto& [id, verdict] : verdicts) {
                              if (m_checked.emplace(id, std::move(verdict)).second) emit checkedChanged();
                          }
                          setBusy(false);
                      });
              })
        .unwrap();
}

QFuture<void> RequestsModel::loadBindings()
{
    const std::uint64_t read = ++m_bindingsReads;
    Requests::Context context = this->context();
    const auto reads = std::make_shared<StoppableSession>(*context.http, stopWithOwner(this));
    context.http = reads.get();
    return afterWork(this, QtConcurrent::run(workPool(), [context, reads] {
               ReadResult<Binding> result;
               try {
                   result.list = Requests::readBindings(context);
               } catch (const std::exception& error) {
                   result.failure = Requests::failureText(error, context.base);
               }
               return result;
           }),
            [this, read](ReadResult<Binding> result) {
            if (result.failure) {
                if (read == m_bindingsReads) setRead(m_bindingsRead, ListRead::failed);
                setError(QString::fromStdString(*result.failure));
                return;
            }
            if (read == m_bindingsReads) setBindings(std::move(result.list));
        });
}

QFuture<bool> RequestsModel::act(std::function<Requests::Change(const Requests::Context&)> work)
{
    // What the last act said is not about this one: a declined answer must
    // not stand beside the outcome of the answer sent after it.
    setError(std::nullopt);
    setLastOutcome(std::nullopt);
    setBusy(true);
    const Requests::Context context = this->context();
    return afterWork(this, QtConcurrent::run(workPool(), [context, work = std::move(work)] { return work(context); }),
            [this](Requests::Change change) {
            apply(change);
            setBusy(false);
            return change.succeeded;
        });
}

void RequestsModel::apply(const Requests::Change& change)
{
    if (!change.removedAsks.empty()) {
        const std::set<std::string> gone(change.removedAsks.begin(), change.removedAsks.end());
        const auto kept = std::remove_if(m_inbox.begin(), m_inbox.end(), [&](const Ask& ask) { return gone.count(ask.id) > 0; });
        const bool removed = kept != m_inbox.end();
        m_inbox.erase(kept, m_inbox.end());
        // Reads that began before this ask was settled must not bring it back.
        ++m_settled;
        if (removed) emit inboxChanged();
    }
    if (change.bindings) setBindings(*change.bindings);
    if (change.lastOutcome) setLastOutcome(QString::fromStdString(*change.lastOutcome));
    if (change.error) setError(toQt(*change.error));
}

QFuture<bool> RequestsModel::answer(const Ask& ask, const std::vector<Canonical::ClaimAnswer>& answers)
{
    std::optional<AskerCheck> verdict;
    if (const auto found = m_checked.find(ask.id); found != m_checked.end()) verdict = found->second;
    return act([ask, answers, verdict](const Requests::Context& context) {
        return Requests::answer(context, ask, answers, verdict);
    });
}

QFuture<bool> RequestsModel::decline(const Ask& ask)
{
    return act([ask](const Requests::Context& context) { return Requests::decline(context, ask); });
}

QFuture<bool> RequestsModel::revoke(const Binding& binding)
{
    // The withdrawal reads the agreements again; an older read must not
    // overwrite that.
    ++m_bindingsReads;
    return act([binding](const Requests::Context& context) { return Requests::revoke(context, binding); });
}

QFuture<bool> RequestsModel::report(const Ask& ask, ReportReason reason, bool block)
{
    // Without the asker's mark there is nobody to report: nothing starts.
    if (!ask.requester_locator) return QtFuture::makeReadyFuture(false);
    return act([ask, reason, block](const Requests::Context& context) {
        return Requests::report(context, ask, reason, block);
    });
}

std::vector<Canonical::ClaimAnswer> RequestsModel::candidateAnswers(const Ask& ask, const std::vector<VaultItem>& items,
                                                                   Date now) const
{
    return Requests::candidateAnswers(ask, items, now, m_locator.toStdString());
}

std::vector<Canonical::ClaimAnswer> RequestsModel::proposedAnswers(const Ask& ask, const std::vector<VaultItem>& items,
                                                                  Date now) const
{
    return Requests::proposedAnswers(ask, items, now, m_locator.toStdString());
}

std::optional<QString> RequestsModel::paymentRefusal(const Ask& ask) const
{
    std::optional<AskerCheck> verdict;
    if (const auto found = m_checked.find(ask.id); found != m_checked.end()) verdict = found->second;
    return toQt(Requests::paymentRefusal(ask, verdict, QLocale().name().toStdString()));
}

QFuture<std::vector<Bytes>> RequestsModel::roster(const QString& mark) const
{
    return QtConcurrent::run(workPool(), [base = m_base, locator = mark.toStdString()] {
        return Requests::rosterOf(base, VelmoraHTTP::session(), locator);
    });
}

} // namespace velmora::app

/*
 * Reads the requests a mark has sent and what came back for them, and keeps the outcome for a view
 * to show. A load reads the listing on a worker, stores it, and only then reads results one by one
 * for the requests that resultsToRead picks. Workers fill plain structs and touch no member; the
 * members change and the signals go out in the continuations given to afterWork. One read of a
 * request ends as a kept result, perhaps with a verdict, or as an unchecked entry with its reason,
 * or changes nothing when there is no result.
 */
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Requests/YourAsksModel.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/RequestFailure.h"

#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace {

// An already finished future, for paths that have nothing left to wait for but must return the
// same type as those that do.
QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

// Carries the listing from the worker. When failure is set, asks is empty and must not replace the
// list already held.
struct Listing {
    std::vector<Requests::Ask> asks;
    std::optional<std::string> failure;
};

// Carries one request's read from the worker. A set failure outranks the other fields: standing
// may already be filled when the verdict builder throws, and is then ignored.
struct Fetched {
    std::optional<Requests::Outgoing::Result> result;
    // The answer came and could not be read or checked: why.
    std::optional<std::string> failure;
    // Stays empty when the result holds no attestation, since there is then no answer to place.
    std::optional<Requests::Sent::AnswerStanding> standing;
    std::optional<DocumentVerdict> verdict;
};

StateChip::Tone toneOf(Requests::Sent::Status::Tone tone)
{
    using Tone = Requests::Sent::Status::Tone;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a tone is added.
    switch (tone) {
    case Tone::yes: return StateChip::Tone::yes;
    case Tone::no: return StateChip::Tone::no;
    case Tone::warn: return StateChip::Tone::warn;
    case Tone::neutral: return StateChip::Tone::neutral;
    case Tone::quiet: return StateChip::Tone::quiet;
    case Tone::ink: return StateChip::Tone::ink;
    }
    return StateChip::Tone::quiet;
}

} // namespace

YourAsksModel::YourAsksModel(Url base, QString me, std::shared_ptr<AuthContext> session, VerdictBuilder builder,
                             QObject* parent)
    : QObject(parent), m_base(std::move(base)), m_me(std::move(me)), m_session(std::move(session)),
      m_builder(std::move(builder))
{
}

void YourAsksModel::setSession(std::shared_ptr<AuthContext> session)
{
    // Compares the pointers, not the contexts: another context object counts as a change even if
    // it is equal in content.
    if (m_session == session) return;
    m_session = std::move(session);
    emit sessionChanged();
}

void YourAsksModel::setAsks(std::vector<Ask> asks)
{
    if (m_asks == asks) return;
    m_asks = std::move(asks);
    emit asksChanged();
}

void YourAsksModel::setLoaded(bool loaded)
{
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    emit loadedChanged();
}

void YourAsksModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void YourAsksModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

QFuture<void> YourAsksModel::load()
{
    setBusy(true);
    // Made before the reader is built, since the reader copies m_session. A context already held
    // is kept, so later loads go on using it.
    if (!m_session)
        setSession(IdentityKey::authContext(std::string(Requests::Sent::listingPrompt),
                                            Requests::Sent::contextReuseSeconds));
    Requests::Sent::Reader reader{m_base, m_me.toStdString(), m_session};
    // A read no one is left to show ends with its model.
    const auto reads = std::make_shared<StoppableSession>(*reader.http, stopWithOwner(this));
    // The reader holds only a plain pointer to the session, so the worker's lambda captures reads
    // too and keeps it alive while the read runs.
    reader.http = reads.get();
    const QFuture<Listing> read = QtConcurrent::run(workPool(), [reader, reads] {
               Listing listing;
               try {
                   listing.asks = Requests::Sent::readListing(reader);
               } catch (const std::exception& error) {
                   listing.failure = Requests::requestFailureText(error, reader.base);
               }
               return listing;
           });
    // The context is taken from the reader, so the results are read with the same one as the
    // listing even if setSession is called in between.
    const QFuture<void> fetched = afterWork(this, read, [this, context = reader.session](Listing listing) {
                  if (listing.failure) {
                      // A failed listing leaves asks, results and loaded as they were and reads no
                      // results; the finished future lets load go on to clear busy.
                      setError(QString::fromStdString(*listing.failure));
                      return ready();
                  }
                  // The requests are stored before loaded is announced, so a listener that redraws
                  // on loadedChanged already finds them.
                  setAsks(std::move(listing.asks));
                  setLoaded(true);
                  setError(std::nullopt);
                  return fetchFrom(Requests::Sent::resultsToRead(m_asks, m_results), 0, context);
              }).unwrap();
    // Runs after the last result as well as after a failed listing, so busy covers the whole chain
    // and not the listing alone.
    return afterWork(this, fetched, [this] { setBusy(false); });
}

QFuture<void> YourAsksModel::fetchFrom(std::vector<Ask> asks, std::size_t next, std::shared_ptr<AuthContext> context)
{
    // Strictly one after another, in list order.
    if (next >= asks.size()) return ready();
    // Copied out because the continuation below moves asks away within the same call expression.
    // With three requests, next runs through 0, 1 and 2, and the call with 3 ends the chain.
    const Ask ask = asks[next];
    // The continuation returns a future itself; unwrap flattens the two, so the caller's future
    // finishes only when the rest of the list is done.
    return afterWork(this, fetchResult(ask, context),
            [this, asks = std::move(asks), next, context] { return fetchFrom(asks, next + 1, context); })
        .unwrap();
}

QFuture<void> YourAsksModel::fetchResult(const Ask& ask, const std::shared_ptr<AuthContext>& context)
{
    Requests::Sent::Reader reader{m_base, m_me.toStdString(), context};
    const auto reads = std::make_shared<StoppableSession>(*reader.http, stopWithOwner(this));
    reader.http = reads.get();
    // Without a document code there is no page to look up and no verdict to build; the result and
    // its standing are still read.
    const std::optional<std::string> code = documentCode(ask);
    // The page is looked up here: the store of checks lives on this thread.
    Requests::PendingChecks& checks = m_checks != nullptr ? *m_checks : Requests::PendingChecks::shared();
    const std::optional<PaperDiff::Input> page = code ? Requests::Sent::pageOf(checks.entry(ask.id)) : std::nullopt;
    // A copy for the worker, which must not reach into the model from its own thread.
    const VerdictBuilder builder = m_builder;
    return afterWork(this, QtConcurrent::run(workPool(), [reader, reads, ask, code, page, builder] {
               Fetched fetched;
               // The request is answered: whatever fails from here on leaves
               // the answer unchecked, to be read again, and is said so.
               const auto unchecked = [&](const std::exception& error) {
                   // Dropping a result that was already read keeps an answer with unknown standing
                   // or verdict out of m_results.
                   fetched.result.reset();
                   fetched.failure = Requests::answerFailureText(error, reader.base);
                   return fetched;
               };
               try {
                   fetched.result = Requests::Sent::loadResult(reader, ask);
               } catch (const std::exception& error) {
                   return unchecked(error);
               }
               // A missing result, or one without an attestation, has nothing to check and goes
               // back as it is.
               if (!fetched.result || !fetched.result->attestation) return fetched;
               try {
                   fetched.standing = Requests::Sent::answerStanding(reader, ask, *fetched.result);
               } catch (const std::exception& error) {
                   // Whose answer it is could not be read.
                   return unchecked(error);
               }
               // Only the asked mark's answer to what this mark asked is judged.
               if (fetched.standing != Requests::Sent::AnswerStanding::theirs || !code || !builder) return fetched;
               try {
                   fetched.verdict = builder(*fetched.result, *code, page, reader);
               } catch (const std::exception& error) {
                   // Its record could not be judged: the answer is not shown
                   // as the row's verdict, nor as bare text, until it is.
                   return unchecked(error);
               }
               return fetched;
           }),
            [this, id = ask.id](Fetched fetched) {
            if (fetched.failure) {
                const QString why = QString::fromStdString(*fetched.failure);
                // The same reason as before is not announced again, so a repeated failure causes
                // no needless redraw.
                const auto held = m_unchecked.find(id);
                if (held != m_unchecked.end() && held->second == why) return;
                m_unchecked.insert_or_assign(id, why);
                emit uncheckedChanged();
                return;
            }
            if (!fetched.result) return;
            if (m_unchecked.erase(id) > 0) emit uncheckedChanged();
            // The standing has no signal of its own, so it is stored before resultsChanged goes
            // out; a listener then finds both together.
            if (fetched.standing) m_standings.insert_or_assign(id, *fetched.standing);
            m_results.insert_or_assign(id, std::move(*fetched.result));
            emit resultsChanged();
            if (!fetched.verdict) return;
            m_verdicts.insert_or_assign(id, std::move(*fetched.verdict));
            emit verdictsChanged();
        });
}

ChipWords YourAsksModel::status(const Ask& ask, Date now) const
{
    const auto verdict = m_verdicts.find(ask.id);
    const auto result = m_results.find(ask.id);
    // Null stands for a verdict or result that is not held. The pointers reach into the maps and
    // serve for this call only.
    const Requests::Sent::Status status =
        Requests::Sent::status(ask, verdict == m_verdicts.end() ? nullptr : &verdict->second,
                               result == m_results.end() ? nullptr : &result->second, now);
    return {QString::fromStdString(status.text), toneOf(status.tone)};
}

} // namespace velmora::app

/*
 * Answers a single document question, signed or not signed, from a small sheet. send opens one
 * authentication session, finds the matching ask in the inbox if none was given, and passes it to
 * answerWith, which checks that it fits the sheet and unlocks the items. post then builds the
 * answers and hands them to the requests model, and finish ends the busy state and the session.
 * The outcome reaches the sheet through the error, done and full-screen properties, not through
 * the returned future.
 */
#include "Velmora/Requests/DocumentAnswerModel.h"

#include "Velmora/Details/ItemsModel.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Requests/ConsentWords.h"
#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Documents/DocumentAnswering.h"
#include "VelmoraVault/Documents/DocumentCode.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Requests/DocumentsIndex.h"

#include <QPromise>

#include <set>

namespace velmora::app {

namespace {

QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

} // namespace

// The unlock function holds a reference to the vault, as the model itself does, so the vault must
// outlive this object.
DocumentAnswerModel::DocumentAnswerModel(QString code, QString asker, RequestsModel& requests, ItemsModel& vault,
                                         Url base, std::optional<Ask> ask, std::optional<bool> leaning,
                                         QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid()), m_code(std::move(code)), m_asker(std::move(asker)),
      m_requests(requests), m_vault(vault), m_base(std::move(base)), m_ask(std::move(ask)), m_leaning(leaning),
      m_unlock([&vault](const std::shared_ptr<AuthContext>& context) { return vault.unlock(context); })
{
}

// The document question must be there, and the legal name is the one other key allowed. Collecting
// keys in a set means repeated claims do not matter.
bool DocumentAnswerModel::fitsSheet(const Ask& ask, const std::string& code)
{
    const std::string documentKey = "document:" + code;
    std::set<std::string> keys;
    for (const Requests::Claim& claim : ask.claims) keys.insert(claim.key);
    if (!keys.count(documentKey)) return false;
    for (const std::string& key : keys)
        if (key != documentKey && key != legalNameKey) return false;
    return true;
}

// Until an ask is known the answer is yes, since the one found later may want the name.
bool DocumentAnswerModel::asksForName() const
{
    if (!m_ask) return true;
    for (const Requests::Claim& claim : m_ask->claims)
        if (claim.key == legalNameKey) return true;
    return false;
}

void DocumentAnswerModel::setAsk(std::optional<Ask> ask)
{
    if (m_ask == ask) return;
    m_ask = std::move(ask);
    emit askChanged();
}

void DocumentAnswerModel::setSendName(bool sendName)
{
    if (m_sendName == sendName) return;
    m_sendName = sendName;
    emit sendNameChanged();
}

void DocumentAnswerModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void DocumentAnswerModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void DocumentAnswerModel::setDone(std::optional<bool> done)
{
    if (m_done == done) return;
    m_done = done;
    emit doneChanged();
}

void DocumentAnswerModel::setNeedsFullScreen(std::optional<Ask> ask)
{
    if (m_needsFullScreen == ask) return;
    m_needsFullScreen = std::move(ask);
    emit needsFullScreenChanged();
}

void DocumentAnswerModel::setTrace(std::optional<Requests::NoticeTrace> trace)
{
    if (m_trace == trace) return;
    m_trace = std::move(trace);
    emit traceChanged();
}

QFuture<void> DocumentAnswerModel::send(bool signedIt)
{
    setBusy(true);
    // One confirmation, with this reason, covers both the unlock and the
    // answer's signature.
    const std::shared_ptr<AuthContext> context = IdentityKey::authContext(
        signedIt ? "Say you signed this document" : "Say you did not sign this document", 60);
    m_requests.setSession(context);

    QFuture<void> found = ready();
    if (!m_ask) {
        found = afterWork(this, m_requests.loadInbox(), [this] {
            const std::string documentKey = "document:" + m_code.toStdString();
            std::optional<Ask> match;
            for (const Ask& ask : m_requests.inbox()) {
                // Both the asker and the document must match, so another asker's question about
                // the same document is passed over. The first match in inbox order is taken.
                if (ask.requester_locator != m_asker.toStdString()) continue;
                const bool asksDocument = std::any_of(ask.claims.begin(), ask.claims.end(),
                                                      [&](const Requests::Claim& c) { return c.key == documentKey; });
                if (asksDocument) {
                    match = ask;
                    break;
                }
            }
            setAsk(std::move(match));
        });
    }
    // answerWith returns a future itself. Without unwrap, finish would run as soon as that future
    // existed and drop the session while the answer was still under way.
    const QFuture<void> answered =
        afterWork(this, found, [this, signedIt, context] { return answerWith(signedIt, context); }).unwrap();
    return afterWork(this, answered, [this] { finish(); });
}

QFuture<void> DocumentAnswerModel::answerWith(bool signedIt, const std::shared_ptr<AuthContext>& context)
{
    if (!m_ask) {
        setError(m_requests.error().value_or(QStringLiteral("This request is no longer waiting.")));
        return ready();
    }
    // post declines every key it does not handle, so an ask with further questions goes to the
    // full screen instead of having them declined unseen.
    if (!fitsSheet(*m_ask, m_code.toStdString())) {
        setNeedsFullScreen(m_ask);
        return ready();
    }
    if (m_vault.unlocked()) return post(signedIt);
    return afterWork(this, m_unlock(context), [this, signedIt] {
        // A finished unlock is not proof of success, so the state is read again before anything is
        // posted.
        if (!m_vault.unlocked()) {
            setError(m_vault.error().value_or(QStringLiteral("My details stayed locked, so nothing was sent.")));
            return ready();
        }
        return post(signedIt);
    }).unwrap();
}

QFuture<void> DocumentAnswerModel::post(bool signedIt)
{
    const std::vector<VaultItem>& items = m_vault.items();
    Requests::DocumentsIndex::addMissing(::velmora::signedDocuments(items));
    const std::string documentKey = "document:" + m_code.toStdString();
    if (signedIt) {
        const std::optional<std::string> code = documentCodeFromClaimKey(documentKey);
        if (!code || !DocumentAnswering::signedDocument(*code, m_requests.locator().toStdString(), items)) {
            setError(QStringLiteral("This phone has no record of signing that document."));
            return ready();
        }
    }
    std::vector<Canonical::ClaimAnswer> answers =
        m_requests.candidateAnswers(*m_ask, items, SystemClock::shared().now());
    // Signed keeps the document's candidate answer, and the name as well if m_sendName is set. Not
    // signed swaps the document's candidate for a blank answer and declines the name, even with
    // m_sendName set. Any other key is declined.
    for (Canonical::ClaimAnswer& answer : answers) {
        if (answer.key == documentKey) {
            if (!signedIt) {
                Canonical::ClaimRequest question;
                question.key = documentKey;
                question.mode = Canonical::ClaimMode::predicate;
                answer = DocumentAnswering::blankAnswer(question);
            }
        } else if (answer.key != legalNameKey || !signedIt || !m_sendName) {
            answer = declinedAnswer(answer);
        }
    }
    return afterWork(this, m_requests.answer(*m_ask, answers), [this, signedIt](bool accepted) {
        if (!accepted) {
            setError(m_requests.error());
            return;
        }
        // Runs only after the answer was accepted, so a failed attempt does not make the asker a
        // known mark.
        KnownMarks().remember(m_asker.toStdString());
        setDone(signedIt);
        setError(std::nullopt);
    });
}

void DocumentAnswerModel::finish()
{
    setBusy(false);
    if (m_requests.session()) m_requests.setSession(nullptr);
}

} // namespace velmora::app

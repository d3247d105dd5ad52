#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Frame/AfterWork.h"
#include "Velmora/Frame/WorkPool.h"

#include "VelmoraVault/Links/Site.h"
#include "VelmoraVault/Requests/RequestActs.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::optional<QString> toQt(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    return fromUtf8(*text);
}

// A read's outcome: the grants, or the sentence of its failure.
struct Read {
    std::vector<EscrowGrants::Grant> grants;
    std::optional<std::string> failure;
};

} // namespace

EscrowModel::EscrowModel(const Url& base, const QString& locator, AuthorisedKeys authorisedKeys, QObject* parent)
    : QObject(parent), m_base(base), m_locator(locator), m_authorisedKeys(std::move(authorisedKeys))
{
}

std::optional<EscrowModel::AskerCheck> EscrowModel::standing(const std::string& grantID) const
{
    const auto found = m_standings.find(grantID);
    if (found == m_standings.end()) return std::nullopt;
    return found->second;
}

void EscrowModel::setGrantsRead(ListRead read)
{
    if (m_grantsRead == read) return;
    m_grantsRead = read;
    emit grantsReadChanged();
}

void EscrowModel::setGrants(std::vector<Grant> grants)
{
    setGrantsRead(ListRead::read);
    if (m_grants == grants) return;
    m_grants = std::move(grants);
    emit grantsChanged();
}

void EscrowModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

void EscrowModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void EscrowModel::setLastOutcome(std::optional<QString> outcome)
{
    if (m_lastOutcome == outcome) return;
    m_lastOutcome = std::move(outcome);
    emit lastOutcomeChanged();
}

void EscrowModel::record(const std::string& id, AskerCheck check)
{
    // A standing, once known, stays: a later check of the same id is dropped.
    if (!m_standings.emplace(id, std::move(check)).second) return;
    m_checked.push_back(fromUtf8(id));
    emit checkedChanged();
}

Requests::Context EscrowModel::context() const
{
    Requests::Context context;
    context.base = m_base;
    context.locator = m_locator.toStdString();
    if (m_session) context.http = m_session;
    return context;
}

QFuture<void> EscrowModel::load()
{
    setBusy(true);
    Requests::Context context = this->context();
    // A read no one is left to show ends with its model.
    const auto reads = std::make_shared<StoppableSession>(*context.http, stopWithOwner(this));
    context.http = reads.get();
    return afterWork(this, QtConcurrent::run(workPool(), [context, reads] {
               Read read;
               try {
                   read.grants = EscrowGrants::readGrants(context);
               } catch (const std::exception& error) {
                   read.failure = EscrowGrants::failureText(error, context.base);
               }
               return read;
           }),
            [this](Read read) {
                  if (read.failure) {
                      // The grants kept are not what the directory holds now.
                      setGrantsRead(ListRead::failed);
                      setError(fromUtf8(*read.failure));
                      setBusy(false);
                      return QFuture<void>(QtFuture::makeReadyFuture());
                  }
                  std::vector<Grant> grants(read.grants.begin(), read.grants.end());
                  setGrants(grants);
                  setError(std::nullopt);
                  return afterWork(this, checkUnchecked(std::move(grants), 0), [this] { setBusy(false); });
              })
        .unwrap();
}

QFuture<void> EscrowModel::checkUnchecked(std::vector<Grant> grants, std::size_t next)
{
    // One signature after another, each standing stored as it arrives.
    while (next < grants.size() && m_standings.count(grants[next].id)) ++next;
    if (next >= grants.size()) return QtFuture::makeReadyFuture();
    const Grant grant = grants[next];
    return afterWork(this, checkTask(grant),
            [this, grants = std::move(grants), next, id = grant.id](AskerCheck check) mutable {
                  record(id, std::move(check));
                  return checkUnchecked(std::move(grants), next + 1);
              })
        .unwrap();
}

bool EscrowModel::isAboutThisMark(const Grant& grant) const
{
    return EscrowGrants::isAbout(grant, m_locator.toStdString());
}

QFuture<EscrowModel::AskerCheck> EscrowModel::checkTask(const Grant& grant)
{
    // What the grant shows wrong on its own needs no device list, and a list
    // that cannot be read does not hide it.
    const std::string locator = m_locator.toStdString();
    if (auto known = EscrowGrants::standingWithoutKeys(grant, locator)) return QtFuture::makeReadyFuture(*known);
    const std::optional<Bytes> signature = EscrowGrants::taskSignature(grant);
    const Url base = m_base;
    QFuture<std::vector<Bytes>> keys;
    try {
        keys = m_authorisedKeys(fromUtf8(grant.relying_locator));
    } catch (const std::exception& error) {
        return QtFuture::makeReadyFuture(AskerCheck::couldNotCheck(EscrowGrants::failureText(error, base)));
    }
    return afterWork(this, keys, [grant, signature = *signature, base, locator](QFuture<std::vector<Bytes>> found) {
        // A lookup that fails makes this grant's standing, and only its.
        try {
            return EscrowGrants::taskStanding(grant, signature, found.result(), locator);
        } catch (const QUnhandledException& wrapped) {
            // A worker's failure arrives wrapped; its own sentence is inside.
            try {
                std::rethrow_exception(wrapped.exception());
            } catch (const std::exception& error) {
                return AskerCheck::couldNotCheck(EscrowGrants::failureText(error, base));
            } catch (...) {
            }
            return AskerCheck::couldNotCheck("the device list could not be read");
        } catch (const std::exception& error) {
            return AskerCheck::couldNotCheck(EscrowGrants::failureText(error, base));
        } catch (...) {
            return AskerCheck::couldNotCheck("the device list could not be read");
        }
    });
}

QFuture<bool> EscrowModel::answer(std::function<EscrowGrants::Answer(const Requests::Context&)> work)
{
    // A refusal that failed must not stand beside the outcome of an earlier
    // answer, nor the other way round.
    setError(std::nullopt);
    setLastOutcome(std::nullopt);
    setBusy(true);
    const Requests::Context context = this->context();
    return afterWork(this, QtConcurrent::run(workPool(), [context, work = std::move(work)] { return work(context); }),
            [this](EscrowGrants::Answer answer) {
                  if (!answer.succeeded) {
                      setError(toQt(answer.error));
                      setBusy(false);
                      return QFuture<bool>(QtFuture::makeReadyFuture(false));
                  }
                  setLastOutcome(toQt(answer.lastOutcome));
                  setError(std::nullopt);
                  return afterWork(this, load(), [this] {
                      setBusy(false);
                      return true;
                  });
              })
        .unwrap();
}

QFuture<bool> EscrowModel::grant(const Grant& grant, const std::vector<VaultItem>& items)
{
    return answer([grant, items](const Requests::Context& context) { return EscrowGrants::grant(context, grant, items); });
}

QFuture<bool> EscrowModel::refuse(const Grant& grant, const QString& note)
{
    return answer([grant, note = note.toStdString()](const Requests::Context& context) {
        return EscrowGrants::refuse(context, grant, note);
    });
}

QFuture<bool> EscrowModel::revoke(const Grant& grant)
{
    return answer([grant, host = siteHost().toStdString()](const Requests::Context& context) {
        return EscrowGrants::revoke(context, grant, host);
    });
}

std::vector<EscrowModel::Line> EscrowModel::lines(const Grant& grant, const std::vector<VaultItem>& items, Date now)
{
    return EscrowGrants::lines(grant, items, now);
}

QString EscrowModel::taskTitle(const QString& task) { return fromUtf8(EscrowGrants::taskTitle(task.toStdString())); }

QString EscrowModel::stateWords(const Grant& grant) { return fromUtf8(EscrowGrants::stateWords(grant)); }

QString EscrowModel::shortMark(const QString& locator)
{
    return fromUtf8(EscrowGrants::shortMark(locator.toStdString()));
}

QString EscrowModel::siteHost()
{
    const QString address = QString::fromUtf8(siteAddress.data(), static_cast<qsizetype>(siteAddress.size()));
    return address.mid(address.indexOf(QStringLiteral("//")) + 2);
}

} // namespace velmora::app

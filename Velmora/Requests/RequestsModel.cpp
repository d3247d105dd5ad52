#include "Velmora/Requests/RequestsModel.h"

#include "Velmora/Shell/RequestActivities.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Support/Error.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora::app {

RequestsModel::RequestsModel(const Url& base, const QString& locator, QObject* parent)
    : QObject(parent), m_base(base), m_locator(locator), m_activities(std::make_unique<RequestActivities>())
{
}

RequestsModel::~RequestsModel() = default;

void RequestsModel::setInbox(std::vector<Ask> inbox)
{
    if (m_inbox == inbox) return;
    m_inbox = std::move(inbox);
    emit inboxChanged();
}

void RequestsModel::setSession(std::shared_ptr<AuthContext> session)
{
    if (m_session == session) return;
    m_session = std::move(session);
    emit sessionChanged();
}

QFuture<std::vector<Bytes>> RequestsModel::roster(const QString& mark) const
{
    static const QRegularExpression markNumber(QStringLiteral("^[0-9a-f]{16}$"));
    const bool valid = markNumber.match(mark).hasMatch();
    return QtConcurrent::run([base = m_base, valid, locator = mark.toStdString()] {
        if (!valid) throw Error("that is not a mark");
        const ChainRead read = DirectoryClient(base).chainRead(locator);
        std::vector<Bytes> keys;
        for (const RosterEntry& entry : read.state.acting) keys.push_back(entry.publicKey);
        return keys;
    });
}

} // namespace velmora::app

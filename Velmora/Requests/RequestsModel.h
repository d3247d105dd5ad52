#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Bytes.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace velmora {
class AuthContext;
}

namespace velmora::app {

class RequestActivities;

// The requests waiting for this Mac's mark, as the home window sees them:
// the inbox it counts and the confirmation the inbox answers with. The
// inbox screens and their fetching are not part of this build, so the inbox
// stays as it is set. Main thread only.
class RequestsModel : public QObject {
    Q_OBJECT
public:
    // One request waiting for an answer.
    struct Ask {
        QString id;
        bool operator==(const Ask&) const = default;
    };

    RequestsModel(const Url& base, const QString& locator, QObject* parent = nullptr);
    ~RequestsModel() override;

    const Url& base() const { return m_base; }
    // The mark whose requests these are.
    const QString& locator() const { return m_locator; }
    const std::vector<Ask>& inbox() const { return m_inbox; }
    const std::shared_ptr<AuthContext>& session() const { return m_session; }
    RequestActivities& activities() const { return *m_activities; }

    // Equal values are stored silently; a change notifies once.
    void setInbox(std::vector<Ask> inbox);
    void setSession(std::shared_ptr<AuthContext> session);

    // The keys of the devices on a mark's verified device list, read from
    // the directory. Fails with "that is not a mark" for anything but a mark
    // number, and with the directory's or the verifier's failure otherwise.
    QFuture<std::vector<Bytes>> roster(const QString& mark) const;

signals:
    void inboxChanged();
    void sessionChanged();

private:
    Url m_base;
    QString m_locator;
    std::vector<Ask> m_inbox;
    std::shared_ptr<AuthContext> m_session;
    std::unique_ptr<RequestActivities> m_activities;
};

} // namespace velmora::app

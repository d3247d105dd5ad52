#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Bytes.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace velmora::app {

// The official checks as the home window sees them: the grants it counts,
// the mark they are for and how a mark's device keys are found. The checks'
// screens and their directory work are not part of this build, so the grants
// stay as they are set. Main thread only.
class EscrowModel : public QObject {
    Q_OBJECT
public:
    struct Grant {
        QString id;
        // "asked" while it waits for the person.
        QString state;
        bool operator==(const Grant&) const = default;
    };
    // The keys of a mark's devices; the future fails as the reading failed.
    using AuthorisedKeys = std::function<QFuture<std::vector<Bytes>>(const QString& mark)>;

    EscrowModel(const Url& base, const QString& locator, AuthorisedKeys authorisedKeys, QObject* parent = nullptr);

    const std::vector<Grant>& grants() const { return m_grants; }
    const std::vector<QString>& checked() const { return m_checked; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& lastOutcome() const { return m_lastOutcome; }
    const Url& base() const { return m_base; }
    const QString& locator() const { return m_locator; }
    const AuthorisedKeys& authorisedKeys() const { return m_authorisedKeys; }

    // Equal values are stored silently; a change notifies once.
    void setGrants(std::vector<Grant> grants);

signals:
    void grantsChanged();

private:
    std::vector<Grant> m_grants;
    std::vector<QString> m_checked;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::optional<QString> m_lastOutcome;
    Url m_base;
    QString m_locator;
    AuthorisedKeys m_authorisedKeys;
};

} // namespace velmora::app

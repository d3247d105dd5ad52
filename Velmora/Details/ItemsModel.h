#pragma once

#include "VelmoraVault/Vault/VaultItem.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace velmora {
class AuthContext;
}

namespace velmora::app {

// The person's saved details as the home window sees them: the items, and
// whether the vault is open. The screens over it and the sealed store behind
// it are not part of this build, so the vault stays locked: unlocking marks
// the model busy and leaves it as it was. Main thread only.
class ItemsModel : public QObject {
    Q_OBJECT
public:
    explicit ItemsModel(QObject* parent = nullptr);

    const std::vector<VaultItem>& items() const { return m_items; }
    bool unlocked() const { return m_unlocked; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // The items other than signed documents.
    std::vector<VaultItem> detailItems() const;

    // Equal values are stored silently; a change notifies once.
    void setItems(std::vector<VaultItem> items);
    void setUnlocked(bool unlocked);
    void setError(std::optional<QString> error);

    // Opens this device's item store with the context. No store can be
    // opened in this build, so the model stays locked. Never fails.
    QFuture<void> unlock(const std::shared_ptr<AuthContext>& context);
    // How many times unlocking was asked for.
    int unlocksAsked() const { return m_unlocksAsked; }

signals:
    void itemsChanged();
    void unlockedChanged();
    void busyChanged();
    void errorChanged();

private:
    void setBusy(bool busy);

    std::vector<VaultItem> m_items;
    bool m_unlocked = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    int m_unlocksAsked = 0;
};

// The signed documents kept among the items.
std::vector<VaultItem> signedDocuments(const std::vector<VaultItem>& items);

} // namespace velmora::app

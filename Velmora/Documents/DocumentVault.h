#pragma once

#include "VelmoraVault/Vault/VaultItem.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace velmora {
class AuthContext;
class ItemStore;
struct SignedDocument;
} // namespace velmora

namespace velmora::app {

class ItemsModel;

// What signing and the screens of signed documents need of the person's
// details: whether they are open, the items, the open item store for the
// kept PDF, and saving an item with the details' own failure sentences.
// Main thread only.
class DocumentVault : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool unlocked() const = 0;
    virtual const std::vector<VaultItem>& items() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual void setError(std::optional<QString> error) = 0;
    // Opens the details with the context; finishes on the main thread with
    // `unlocked` and `error` telling how it went.
    virtual QFuture<void> unlock(const std::shared_ptr<AuthContext>& context) = 0;
    // The open item store; none while locked or when no store can be opened.
    virtual std::shared_ptr<ItemStore> store() const = 0;
    // Readies the open store for work asked for now under `act`, the
    // confirmation the person just gave, asking again when it no longer
    // covers; true when the store may be used now (ItemsModel::confirmStore).
    virtual QFuture<bool> confirmStore(const std::shared_ptr<AuthContext>& act) = 0;
    // Saves the item (its update time set to now) and reloads the items;
    // sets `error` to the failure's sentence or clears it. Nothing happens
    // without an open store.
    virtual void save(VaultItem item) = 0;
    // The details' sentence for a failure of theirs.
    virtual QString failureText(const std::exception& failure) const = 0;

    // The item that keeps this signed document (the same statement), if any.
    std::optional<VaultItem> item(const SignedDocument& document) const;

signals:
    // The items or the open state changed.
    void changed();
};

// The details as the home window's items model holds them.
class ItemsModelVault final : public DocumentVault {
    Q_OBJECT
public:
    explicit ItemsModelVault(ItemsModel& model, QObject* parent = nullptr);

    bool unlocked() const override;
    const std::vector<VaultItem>& items() const override;
    std::optional<QString> error() const override;
    void setError(std::optional<QString> error) override;
    QFuture<void> unlock(const std::shared_ptr<AuthContext>& context) override;
    std::shared_ptr<ItemStore> store() const override;
    QFuture<bool> confirmStore(const std::shared_ptr<AuthContext>& act) override;
    void save(VaultItem item) override;
    QString failureText(const std::exception& failure) const override;

private:
    ItemsModel* m_model;
};

// The sentence of a vault failure when the details give none of their own:
// a declined confirmation, a computer without a key store for the mark, or
// the failure's own text.
QString vaultFailureText(const std::exception& failure);

} // namespace velmora::app

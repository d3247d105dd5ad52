#pragma once

#include "Velmora/Frame/ListRead.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
class AuthContext;
class ItemStore;
struct SignedDocument;
} // namespace velmora

namespace velmora::app {

// The person's saved details: the one object through which every screen reads
// and changes the items of this computer's sealed item store. It opens the
// store under the caller's authentication context, keeps the opened items in
// memory while it is open, and turns every store failure into one sentence
// in `error`. Main thread only: opening the store waits for the person's
// confirmation, so `unlock` opens and reads it on a worker and sets the
// properties here afterwards; the other operations use the open store
// directly.
class ItemsModel : public QObject {
    Q_OBJECT
public:
    // A field a new item of a kind starts with: key and label.
    using StarterField = std::pair<std::string, std::string>;

    explicit ItemsModel(QObject* parent = nullptr);

    // Every item read from the store, newest `updatedAt` first.
    const std::vector<VaultItem>& items() const { return m_items; }
    bool unlocked() const { return m_unlocked; }
    bool busy() const { return m_busy; }
    const std::optional<QString>& error() const { return m_error; }
    // Whether the details were read: `failed` when the store opened (the
    // person confirmed) but reading it did not go through, so the details
    // are neither locked nor known; back to `notYet` when the model locks.
    ListRead itemsRead() const { return m_itemsRead; }
    // The store this model reads and writes; none until one was opened.
    const std::shared_ptr<ItemStore>& store() const { return m_store; }
    // The items other than signed documents, which the document screens
    // show instead.
    std::vector<VaultItem> detailItems() const;
    // How many details the last read could not open (damaged, truncated, or
    // not sealed for this computer); they are missing from `items`. Changes
    // only together with `items`.
    int unreadableDetails() const { return m_unreadableDetails; }
    // The item that keeps this signed document (the newer of two); none when
    // no item keeps it or the model is locked.
    std::optional<VaultItem> itemFor(const SignedDocument& document) const;

    // Every assignment of the items notifies; equal values of the others are
    // stored silently.
    void setItems(std::vector<VaultItem> items);
    void setUnlocked(bool unlocked);
    void setError(std::optional<QString> error);
    // Forgets the sentence and the failed read of an earlier unlock: a
    // screen that opens afresh says nothing about what another one asked.
    void forgetFailure();

    // Opens this computer's store with the context (what is saved is sealed
    // to this computer's key alone) and reads every item. The outcome is in
    // `unlocked`, `error` and `items`; `busy` is true until it ends. A second
    // call opens and reads again.
    QFuture<void> unlock(const std::shared_ptr<AuthContext>& context);
    // How many times unlocking was asked for.
    int unlocksAsked() const { return m_unlocksAsked; }
    // Reads every item again; nothing without a store. Throws the failure of
    // reading the index, and leaves the items as they were; an item that
    // does not read is left out and counted in `unreadableDetails`.
    void reload();
    // Forgets the items and the store; `error` and `busy` stay.
    void lock();
    // Readies the open store for work asked for now. A confirmation given
    // once covers the store only for its reuse window, and one another
    // screen ended covers nothing: the store then uses `act`, the one the
    // person just gave for the act at hand, while that covers; else the one
    // it last used while that covers; otherwise the person is asked again,
    // away from the main thread (a question there could not be shown), under
    // the act's confirmation or, without one that is still open, a new one
    // for their details. True when the store may be used now; false when
    // the person said no or could not be asked (`error` says which), or
    // when there is no store or it was locked or opened again meanwhile.
    QFuture<bool> confirmStore(std::shared_ptr<AuthContext> act = nullptr);
    // Stamps a copy with the current time, stores it and reloads, at once
    // when the store's confirmation covers, else once the person confirms
    // again (see confirmStore). Nothing without a store.
    QFuture<void> save(const VaultItem& item, std::shared_ptr<AuthContext> act = nullptr);
    // A new item of the kind with its starter fields, titled with the text
    // or, when that is empty, the kind's name; saved, and returned even when
    // nothing could be stored.
    VaultItem add(ItemKind kind, const std::string& title);
    // Removes the item with this id and reloads, as save. Nothing without a
    // store.
    QFuture<void> deleteItem(const VaultItem& item);

    static const std::vector<StarterField>& starterFields(ItemKind kind);
    // The sentence shown for a failure of the store.
    static QString failureText(const std::exception& error);

signals:
    void itemsChanged();
    void itemsReadChanged();
    void unlockedChanged();
    void busyChanged();
    void errorChanged();
    void storeChanged();

private:
    void setBusy(bool busy);
    // Runs `work` with the store under a confirmation that covers, at once
    // when one does (see confirmStore).
    QFuture<void> whenConfirmed(std::shared_ptr<AuthContext> act, std::function<void()> work);
    // The confirmation of `act` or of the opening that covers now, if any.
    std::shared_ptr<AuthContext> covering(const std::shared_ptr<AuthContext>& act) const;
    void saveNow(const VaultItem& item);
    void deleteNow(const VaultItem& item);
    void setStore(std::shared_ptr<ItemStore> store);
    void setItemsRead(ListRead read);

    std::vector<VaultItem> m_items;
    bool m_unlocked = false;
    bool m_busy = false;
    std::optional<QString> m_error;
    std::shared_ptr<ItemStore> m_store;
    // The confirmation the open store was opened or last used with.
    std::shared_ptr<AuthContext> m_context;
    int m_unlocksAsked = 0;
    int m_unreadableDetails = 0;
    ListRead m_itemsRead = ListRead::notYet;
};

// The signed documents kept among the items.
std::vector<VaultItem> signedDocuments(const std::vector<VaultItem>& items);

} // namespace velmora::app

/*
 * Gives the document screens their access to the person's details by passing each call on to the
 * items model. No copy of the items or the open state is kept here, so a listener that reads after
 * `changed()` gets the model's own values. Failures of the identity key are worded here, the
 * others by the model.
 */
#include "Velmora/Documents/DocumentVault.h"

#include "Velmora/Details/ItemsModel.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraHome/Identity/IdentityWords.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Vault/ItemStore.h"

namespace velmora::app {

std::optional<VaultItem> DocumentVault::item(const SignedDocument& document) const
{
    return document.keptIn(items());
}

// The two kinds with a fixed sentence are tried first, then the key store's. Another kind, or an
// exception that is no key failure, falls through to its own what().
QString vaultFailureText(const std::exception& failure)
{
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&failure)) {
        if (key->kind() == IdentityKey::Failure::Case::denied)
            return QStringLiteral("Confirmation was declined, so your details stayed locked.");
        if (key->kind() == IdentityKey::Failure::Case::enclaveUnavailable)
            return QStringLiteral("This device has no secure hardware for a mark.");
        // The key store's status number is nothing the person can act on.
        if (key->kind() == IdentityKey::Failure::Case::keychain)
            return QString::fromStdString(IdentityWords::failureText(failure));
    }
    return QString::fromUtf8(failure.what());
}

// The model is kept as a bare pointer and is not owned, so it must outlive this object. Its three
// signals all come out as the one `changed()`, which does not tell which of them it was.
ItemsModelVault::ItemsModelVault(ItemsModel& model, QObject* parent) : DocumentVault(parent), m_model(&model)
{
    connect(m_model, &ItemsModel::itemsChanged, this, &DocumentVault::changed);
    connect(m_model, &ItemsModel::unlockedChanged, this, &DocumentVault::changed);
    connect(m_model, &ItemsModel::storeChanged, this, &DocumentVault::changed);
}

bool ItemsModelVault::unlocked() const { return m_model->unlocked(); }
const std::vector<VaultItem>& ItemsModelVault::items() const { return m_model->items(); }
std::optional<QString> ItemsModelVault::error() const { return m_model->error(); }
void ItemsModelVault::setError(std::optional<QString> error) { m_model->setError(std::move(error)); }
QFuture<void> ItemsModelVault::unlock(const std::shared_ptr<AuthContext>& context) { return m_model->unlock(context); }
std::shared_ptr<ItemStore> ItemsModelVault::store() const { return m_model->store(); }
QFuture<bool> ItemsModelVault::confirmStore(const std::shared_ptr<AuthContext>& act)
{
    return m_model->confirmStore(act);
}
void ItemsModelVault::save(VaultItem item) { m_model->save(item); }

QString ItemsModelVault::failureText(const std::exception& failure) const
{
    // Signing fails with the mark's own key failures; the details name theirs.
    if (dynamic_cast<const IdentityKey::Failure*>(&failure)) return vaultFailureText(failure);
    return ItemsModel::failureText(failure);
}

} // namespace velmora::app

#include "Velmora/Documents/DocumentVault.h"

#include "Velmora/Details/ItemsModel.h"
#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Vault/ItemStore.h"

namespace velmora::app {

std::optional<VaultItem> DocumentVault::item(const SignedDocument& document) const
{
    for (const VaultItem& item : items()) {
        const std::optional<SignedDocument> kept = SignedDocument::fromItem(item);
        if (kept && kept->statement_b64url == document.statement_b64url) return item;
    }
    return std::nullopt;
}

QString vaultFailureText(const std::exception& failure)
{
    if (const auto* key = dynamic_cast<const IdentityKey::Failure*>(&failure)) {
        if (key->kind() == IdentityKey::Failure::Case::denied)
            return QStringLiteral("Confirmation was declined, so your details stayed locked.");
        if (key->kind() == IdentityKey::Failure::Case::enclaveUnavailable)
            return QStringLiteral("This device has no secure hardware for a mark.");
    }
    return QString::fromUtf8(failure.what());
}

ItemsModelVault::ItemsModelVault(ItemsModel& model, QObject* parent) : DocumentVault(parent), m_model(&model)
{
    connect(m_model, &ItemsModel::itemsChanged, this, &DocumentVault::changed);
    connect(m_model, &ItemsModel::unlockedChanged, this, &DocumentVault::changed);
}

bool ItemsModelVault::unlocked() const { return m_model->unlocked(); }
const std::vector<VaultItem>& ItemsModelVault::items() const { return m_model->items(); }
std::optional<QString> ItemsModelVault::error() const { return m_model->error(); }
void ItemsModelVault::setError(std::optional<QString> error) { m_model->setError(std::move(error)); }
QFuture<void> ItemsModelVault::unlock(const std::shared_ptr<AuthContext>& context) { return m_model->unlock(context); }
std::shared_ptr<ItemStore> ItemsModelVault::store() const { return nullptr; }
void ItemsModelVault::save(VaultItem) {}
QString ItemsModelVault::failureText(const std::exception& failure) const { return vaultFailureText(failure); }

} // namespace velmora::app

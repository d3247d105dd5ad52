#include "Velmora/Details/ItemsModel.h"

#include <QFuture>


#include <algorithm>

namespace velmora::app {

ItemsModel::ItemsModel(QObject* parent) : QObject(parent) {}

std::vector<VaultItem> ItemsModel::detailItems() const
{
    std::vector<VaultItem> out;
    std::copy_if(m_items.begin(), m_items.end(), std::back_inserter(out),
                 [](const VaultItem& item) { return item.kind != ItemKind::signedDocument; });
    return out;
}

std::vector<VaultItem> signedDocuments(const std::vector<VaultItem>& items)
{
    std::vector<VaultItem> out;
    std::copy_if(items.begin(), items.end(), std::back_inserter(out),
                 [](const VaultItem& item) { return item.kind == ItemKind::signedDocument; });
    return out;
}

void ItemsModel::setItems(std::vector<VaultItem> items)
{
    // Items carry no equality of their own; the same items at the same
    // revision are the same list.
    const auto same = [](const VaultItem& a, const VaultItem& b) {
        return a.id == b.id && a.kind == b.kind && a.updatedAt == b.updatedAt;
    };
    if (std::equal(m_items.begin(), m_items.end(), items.begin(), items.end(), same)) return;
    m_items = std::move(items);
    emit itemsChanged();
}

void ItemsModel::setUnlocked(bool unlocked)
{
    if (m_unlocked == unlocked) return;
    m_unlocked = unlocked;
    emit unlockedChanged();
}

void ItemsModel::setError(std::optional<QString> error)
{
    if (m_error == error) return;
    m_error = std::move(error);
    emit errorChanged();
}

void ItemsModel::setBusy(bool busy)
{
    if (m_busy == busy) return;
    m_busy = busy;
    emit busyChanged();
}

QFuture<void> ItemsModel::unlock(const std::shared_ptr<AuthContext>&)
{
    ++m_unlocksAsked;
    setBusy(true);
    setBusy(false);
    return QtFuture::makeReadyFuture();
}

} // namespace velmora::app

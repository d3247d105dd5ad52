#include "Velmora/Details/EscrowModel.h"

namespace velmora::app {

EscrowModel::EscrowModel(const Url& base, const QString& locator, AuthorisedKeys authorisedKeys, QObject* parent)
    : QObject(parent), m_base(base), m_locator(locator), m_authorisedKeys(std::move(authorisedKeys))
{
}

void EscrowModel::setGrants(std::vector<Grant> grants)
{
    if (m_grants == grants) return;
    m_grants = std::move(grants);
    emit grantsChanged();
}

} // namespace velmora::app

#include "Velmora/Notify/PushService.h"

namespace velmora::app {

QString PushClient::tokenHex(const QByteArray& token)
{
    return QString::fromLatin1(token.toHex());
}

PushService& PushService::shared()
{
    static PushService* service = new PushService();
    return *service;
}

void PushService::start() { m_started = true; }

void PushService::tokenArrived() {}

void PushService::turnOn()
{
    if (m_registrar) {
        m_registrar();
    }
}

void PushService::update(const Url& base, const QString& locator)
{
    m_base = base;
    m_locator = locator;
}

void PushService::setRoute(std::optional<Route> route)
{
    if (route == m_route) {
        return;
    }
    m_route = std::move(route);
    emit routeChanged();
}

void PushService::setStanding(const Standing& standing)
{
    if (standing == m_standing) {
        return;
    }
    m_standing = standing;
    emit standingChanged();
}

void PushService::setToken(std::optional<QString> token)
{
    if (token == m_token) {
        return;
    }
    m_token = std::move(token);
    emit tokenChanged();
}

} // namespace velmora::app

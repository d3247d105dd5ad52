#include "Velmora/Update/Updater.h"

namespace velmora::app {

Updater& Updater::shared()
{
    static Updater* updater = new Updater();
    return *updater;
}

void Updater::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
}

void Updater::check()
{
    ++m_checks;
    setStatus(QString::fromUtf8("Checking\u2026"));
}

void Updater::setStatus(const QString& status)
{
    if (status == m_status) {
        return;
    }
    m_status = status;
    emit statusChanged();
}

} // namespace velmora::app

#include "Velmora/Requests/RebuiltBody.h"

#include <QVBoxLayout>
#include <QWidget>

namespace velmora::app {

DeferredRebuild::DeferredRebuild(QObject* owner, std::function<void()> rebuild)
    : m_owner(owner), m_rebuild(std::move(rebuild))
{
}

void DeferredRebuild::schedule()
{
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(m_owner, [this] { m_rebuild(); }, Qt::QueuedConnection);
}

QVBoxLayout* freshBody(QWidget*& body, const QString& name)
{
    if (body != nullptr) {
        body->hide();
        body->setParent(nullptr);
        body->deleteLater();
    }
    body = new QWidget;
    body->setObjectName(name);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

} // namespace velmora::app

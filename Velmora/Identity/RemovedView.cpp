#include "Velmora/Identity/RemovedView.h"

#include "Velmora/Style/Buttons.h"

#include <QVBoxLayout>

namespace velmora::app {

RemovedView::RemovedView(std::optional<QString> by, Date on, QTimeZone zone, std::function<void()> erase,
                         std::function<void()> addAgain, QWidget* parent)
    : QWidget(parent), m_by(std::move(by)), m_on(on), m_zone(std::move(zone))
{
    setObjectName(QStringLiteral("removedView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_erase = new GoButton(QStringLiteral("Erase Velmora from this Mac"), PaletteMember::negative, true,
                           std::move(erase));
    m_erase->setObjectName(QStringLiteral("eraseButton"));
    m_addAgain = new GoButton(QStringLiteral("Add this Mac again"), PaletteMember::ink, true, std::move(addAgain));
    m_addAgain->setObjectName(QStringLiteral("addAgainButton"));
    stack->addWidget(m_erase);
    stack->addWidget(m_addAgain);
}

} // namespace velmora::app

/*
 * Lays out a screen that shows a scan card for another phone's camera, with the copyable mark
 * number and one instruction below it. All the work is done in the constructor; afterwards the
 * view only passes on the press of its close button.
 */
#include "Velmora/Artefacts/PresentView.h"

#include "Velmora/Style/Codes.h"
#include "Velmora/Style/Screen.h"
#include "Velmora/Style/TextBlocks.h"

#include <QVBoxLayout>

namespace velmora::app {

PresentView::PresentView(ScanCard card, QString locator, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("presentView"));
    // Made before the screen, which takes it as an argument.
    m_close = new TinyButton(QStringLiteral("Close"), PaletteMember::inkSoft, std::nullopt,
                             [this] { emit closeRequested(); });
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_screen = new Screen(QStringLiteral("Your mark, for a camera"), SpineKind::none, false, std::nullopt,
                          std::nullopt, m_close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);

    auto* stack = new QWidget();
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(18);
    // Passing plain colours picks the constructor that fixes them, so the appearance forced below
    // changes the surroundings but not the card.
    m_card = new ScanCardView(std::move(card), cardInk(), cardField());
    m_card->setObjectName(QStringLiteral("presentCard"));
    // As wide as offered; its height follows the view box's proportion.
    QSizePolicy grow(QSizePolicy::Expanding, QSizePolicy::Preferred);
    grow.setHeightForWidth(true);
    m_card->setSizePolicy(grow);
    column->addWidget(m_card);
    m_locator = new LocatorText(locator, 22, PaletteMember::positive, QStringLiteral("Copy mark number"));
    m_locator->setObjectName(QStringLiteral("presentLocator"));
    // Left alignment keeps the number at its own width, while the card above spreads over the
    // column.
    column->addWidget(m_locator, 0, Qt::AlignLeft);
    column->addWidget(new Why(QStringLiteral("Hold the phone still until its screen says it read the card."),
                              PaletteMember::inkQuiet));
    m_screen->addContent(stack);

    // Light marks on a dark field read best for a camera.
    Palette::force(this, Appearance::dark);
}

} // namespace velmora::app

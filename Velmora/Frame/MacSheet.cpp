#include "Velmora/Frame/MacSheet.h"

#include "Velmora/Style/Palette.h"

#include <QPainter>
#include <QVBoxLayout>

namespace velmora::app {

MacSheet::MacSheet(QWidget* content, QWidget* parent) : QDialog(parent), m_content(content)
{
    setObjectName(QStringLiteral("macSheet"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(minWidth, minHeight);
    setMaximumWidth(maxWidth);
    setMaximumHeight(QWIDGETSIZE_MAX);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content != nullptr) {
        layout->addWidget(content);
    }
    resize(idealWidth, idealHeight);
}

void MacSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
}

} // namespace velmora::app

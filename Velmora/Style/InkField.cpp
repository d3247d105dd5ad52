#include "Velmora/Style/InkField.h"

#include "Velmora/Style/Palette.h"

namespace velmora::app {

InkField::InkField(QWidget* parent) : QLineEdit(parent) {}

void InkField::paintEvent(QPaintEvent* event)
{
    const QColor text = Palette::colourFor(this, PaletteMember::ink);
    const QColor placeholder = Palette::colourFor(this, PaletteMember::inkQuiet);
    if (palette().color(QPalette::Text) != text || palette().color(QPalette::PlaceholderText) != placeholder) {
        QPalette colours = palette();
        colours.setColor(QPalette::Text, text);
        colours.setColor(QPalette::PlaceholderText, placeholder);
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
    }
    QLineEdit::paintEvent(event);
}

} // namespace velmora::app

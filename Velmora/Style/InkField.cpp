#include "Velmora/Style/InkField.h"

#include "Velmora/Style/Palette.h"

namespace velmora::app {

void settleInkColours(QWidget* field)
{
    const QColor text = Palette::colourFor(field, PaletteMember::ink);
    const QColor placeholder = Palette::colourFor(field, PaletteMember::inkQuiet);
    if (field->palette().color(QPalette::Text) != text
        || field->palette().color(QPalette::PlaceholderText) != placeholder) {
        // Only these roles are the field's own; the rest keep following the
        // appearance forced above it (a copy of palette() would freeze them).
        QPalette colours;
        colours.setColor(QPalette::Text, text);
        colours.setColor(QPalette::PlaceholderText, placeholder);
        colours.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(colours);
    }
}

InkField::InkField(QWidget* parent) : QLineEdit(parent) {}

void InkField::paintEvent(QPaintEvent* event)
{
    settleInkColours(this);
    QLineEdit::paintEvent(event);
}

} // namespace velmora::app

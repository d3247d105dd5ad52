#include "Velmora/Devices/WordsField.h"

#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Typeface.h"

namespace velmora::app {

WordsField::WordsField(QWidget* parent) : QPlainTextEdit(parent)
{
    setPlaceholderText(QStringLiteral("seven words"));
    setFont(Typeface::font(TypeSpec{Family::serif, 20, TextStyle::title3, Weight::light}));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Grows with what is typed rather than scrolling, before the next paint
    // (a line typed is never drawn under the rule first).
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        updateGeometry();
        layOutNow(this);
    });
}

QSize WordsField::sizeHint() const
{
    const int lines = std::max(2, blockCount() + 1);
    return QSize(QPlainTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * lines + 12);
}

void WordsField::showEvent(QShowEvent* event)
{
    recolour();
    QPlainTextEdit::showEvent(event);
}

void WordsField::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) recolour();
}

void WordsField::recolour()
{
    settleInkColours(this);
}

} // namespace velmora::app

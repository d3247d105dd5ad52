#include "Velmora/Devices/WordsField.h"

#include "Velmora/Style/ClearLayout.h"
#include "Velmora/Style/InkField.h"
#include "Velmora/Style/Palette.h"
#include "Velmora/Style/Typeface.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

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
    // The lines as the field lays them out at its present width, wrapped ones
    // included; the last block's height holds the margin under the text, and
    // the field counts its last line as shown only with a pixel to spare.
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    qreal height = document()->documentMargin() + 1;
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        height += layout->blockBoundingRect(block).height();
        lines += block.layout()->lineCount();
    }
    if (lines < 2) height += (2 - lines) * QFontMetricsF(font()).lineSpacing();
    const QMargins margins = contentsMargins();
    return QSize(QPlainTextEdit::sizeHint().width(), int(std::ceil(height)) + margins.top() + margins.bottom());
}

void WordsField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // Another width wraps the words anew, into more lines or fewer.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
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

/*
 * Supplies the text widgets of the request sheets: an underline that follows its field's focus, a
 * typing field that sets its own height, and a selectable label. The last two settle their colours
 * as they paint, so a change of appearance is picked up at the next paint.
 */
#include "Velmora/Requests/AskText.h"

#include "Velmora/Style/InkField.h"
#include "Velmora/Style/KitScrollBar.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QTextBlock>

#include <algorithm>
#include <cmath>

namespace velmora::app {

FocusUnderline::FocusUnderline(QWidget* field, QWidget* parent)
    : Underline(field->hasFocus(), field, parent), m_field(field)
{
    field->installEventFilter(this);
}

bool FocusUnderline::eventFilter(QObject* watched, QEvent* event)
{
    // The focus events are only observed. Passing them on to the base keeps them reaching the
    // field, which would otherwise never show its caret.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        setActive(event->type() == QEvent::FocusIn);
    return Underline::eventFilter(watched, event);
}

GrowingText::GrowingText(const TypeSpec& face, const QString& placeholder, int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), m_maxLines(std::max(1, maxLines))
{
    setFrameShape(QFrame::NoFrame);
    setFont(Typeface::font(face));
    setPlaceholderText(placeholder);
    setTabChangesFocus(true);
    // Past its lines the text scrolls, with the kit's scroll bar as the sign.
    showScrolling(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    connect(this, &QPlainTextEdit::textChanged, this, &GrowingText::fit);
    fit();
}

// With a line spacing of 23.4, a limit of 4 and no margins, six lines count as 4 and give 4 * 24 +
// 4 = 100. A block not laid out yet counts as one line.
QSize GrowingText::sizeHint() const
{
    // Lines as laid out at the present width, wrapped lines included.
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() != nullptr ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, m_maxLines);
    const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()));
    const QMargins margins = contentsMargins();
    return {QPlainTextEdit::sizeHint().width(), lines * lineHeight + margins.top() + margins.bottom() + 4};
}

void GrowingText::fit()
{
    const int height = sizeHint().height();
    // Setting the height causes a resize, which calls fit again; the comparison ends that round
    // trip.
    if (height != this->height()) setFixedHeight(height);
}

void GrowingText::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    fit();
}

void GrowingText::paintEvent(QPaintEvent* event)
{
    settleInkColours(this);
    QPlainTextEdit::paintEvent(event);
}

SelectableText::SelectableText(const QString& text, const TypeSpec& face, Tint tint, QWidget* parent)
    : QLabel(text, parent), m_tint(tint)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(Typeface::font(face));
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAccessibleName(text);
}

void SelectableText::paintEvent(QPaintEvent* event)
{
    const QColor colour = Palette::colourFor(this, m_tint);
    // Setting a palette asks for another paint, so doing it unconditionally would repaint without
    // end.
    if (palette().color(QPalette::WindowText) != colour) {
        QPalette colours;
        colours.setColor(QPalette::WindowText, colour);
        colours.setColor(QPalette::Text, colour);
        setPalette(colours);
    }
    QLabel::paintEvent(event);
}

} // namespace velmora::app

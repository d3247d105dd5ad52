#include "Velmora/Style/KeyboardMark.h"

#include "Velmora/Style/Palette.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace velmora::app {

namespace {

class EnterPresses : public QObject {
public:
    explicit EnterPresses(QAbstractButton* button) : QObject(button), m_button(button) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_button || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        if (!key->isAutoRepeat() && m_button->isEnabled()) m_button->click();
        return true;
    }

private:
    QAbstractButton* m_button;
};

} // namespace

void pressedByEnter(QAbstractButton* button) { button->installEventFilter(new EnterPresses(button)); }

bool showsKeyboardMark(const QWidget* control)
{
    return control->hasFocus() && control->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void drawFocusRing(QPainter& painter, const QWidget* control, const QRectF& area, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Palette::colourFor(control, PaletteMember::ink), 2));
    painter.drawRoundedRect(area, radius, radius);
    painter.restore();
}

} // namespace velmora::app

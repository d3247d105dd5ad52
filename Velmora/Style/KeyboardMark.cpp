#include "Velmora/Style/KeyboardMark.h"

#include "Velmora/Style/Palette.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <vector>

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

// The ring of one control, a widget of its own laid over the control's
// surroundings and passing every click through.
class RingOverlay : public QWidget {
public:
    RingOverlay(QWidget* control, QWidget* host) : QWidget(host), m_control(control)
    {
        setObjectName(QStringLiteral("keyboardRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_control || !showsKeyboardMark(m_control)) return;
        QPainter painter(this);
        // The pen's 2 points lie along the overlay's outer edge, leaving the
        // clearance between the ring and the control untouched.
        constexpr qreal half = (ringReach - ringClearance) / 2.0;
        drawFocusRing(painter, m_control, QRectF(rect()).adjusted(half, half, -half, -half), 4 + ringReach - half);
    }

private:
    QPointer<QWidget> m_control;
};

class OutsideRing : public QObject {
public:
    explicit OutsideRing(QWidget* control) : QObject(control), m_control(control) { control->installEventFilter(this); }
    ~OutsideRing() override
    {
        unwatch();
        delete m_overlay.data();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
            follow();
            break;
        default: break;
        }
        return false;
    }

private:
    // Where the ring is drawn: the nearest widget around the control with
    // room for it, but never past the page of a scrolling area, so that the
    // ring scrolls and is cut with the control.
    QWidget* host() const
    {
        QWidget* chosen = nullptr;
        const QRect ring = ringRect();
        for (QWidget* up = m_control->parentWidget(); up != nullptr; up = up->parentWidget()) {
            chosen = up;
            if (up->rect().contains(QRect(m_control->mapTo(up, ring.topLeft()), ring.size()))) break;
            const QWidget* above = up->parentWidget();
            if (up->isWindow() || (above != nullptr && qobject_cast<QAbstractScrollArea*>(above->parentWidget()) != nullptr
                                   && static_cast<QAbstractScrollArea*>(above->parentWidget())->viewport() == above))
                break;
        }
        return chosen;
    }

    // The ring goes round what the control shows, its words and marks, with
    // the clearance to spare: within the control's own room above and below
    // its words where it has some, so that it stays off its neighbours too.
    QRect ringRect() const
    {
        QRect shown;
        for (const QWidget* part : m_control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (part->isVisibleTo(m_control) && !part->size().isEmpty()) shown |= part->geometry();
        shown = shown.isEmpty() ? m_control->rect() : shown & m_control->rect();
        return shown.adjusted(-ringReach, -ringReach, ringReach, ringReach);
    }

    void unwatch()
    {
        for (const QPointer<QWidget>& watched : m_watched)
            if (watched) watched->removeEventFilter(this);
        m_watched.clear();
    }

    void follow()
    {
        const bool shown = showsKeyboardMark(m_control) && m_control->isVisible();
        if (!shown) {
            if (m_overlay) m_overlay->hide();
            return;
        }
        QWidget* place = host();
        if (place == nullptr) return;
        if (!m_overlay || m_overlay->parentWidget() != place) {
            delete m_overlay.data();
            m_overlay = new RingOverlay(m_control, place);
            // Anything between the control and the ring's host that moves
            // takes the control with it.
            unwatch();
            for (QWidget* up = m_control->parentWidget(); up != nullptr && up != place; up = up->parentWidget()) {
                up->installEventFilter(this);
                m_watched.push_back(up);
            }
        }
        const QRect ring = ringRect();
        m_overlay->setGeometry(QRect(m_control->mapTo(place, ring.topLeft()), ring.size()));
        m_overlay->raise();
        m_overlay->show();
        m_overlay->update();
    }

    QWidget* m_control;
    QPointer<RingOverlay> m_overlay;
    std::vector<QPointer<QWidget>> m_watched;
};

} // namespace

void ringOutside(QWidget* control) { new OutsideRing(control); }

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

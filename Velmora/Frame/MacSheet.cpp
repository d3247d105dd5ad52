#include "Velmora/Frame/MacSheet.h"

#include "Velmora/Style/Palette.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace velmora::app {

namespace {

// Laid inside a window of its own, the frame closes that window on Escape:
// a dialog's own Escape would hide only the frame and leave the person an
// empty window.
class EscapeClosesWindow : public QObject {
public:
    explicit EscapeClosesWindow(QDialog* frame) : QObject(frame), m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_frame || m_frame->isWindow() || event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        QWidget* window = m_frame->window();
        if (auto* dialog = qobject_cast<QDialog*>(window)) dialog->reject();
        else window->close();
        return true;
    }

private:
    QDialog* m_frame;
};

} // namespace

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
    installEventFilter(new EscapeClosesWindow(this));
}

void MacSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::colourFor(this, PaletteMember::paper));
}

} // namespace velmora::app

#pragma once

#include "Velmora/Style/Palette.h"

#include <QAbstractButton>

namespace velmora::app {

// An on/off control drawn as a sliding switch in a tint; a checkable button,
// so clicking, Space and the accessibility layer all toggle it.
class KitSwitch : public QAbstractButton {
    Q_OBJECT
public:
    KitSwitch(bool on, Tint tint, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tint m_tint;
};

} // namespace velmora::app

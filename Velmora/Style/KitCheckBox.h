#pragma once

#include "Velmora/Style/Palette.h"

#include <QCheckBox>

namespace velmora::app {

// A box that is ticked or not, drawn by the kit so that it shows in both
// appearances: unticked, an edge in soft ink; ticked, filled with its tint
// and a tick in paper; ringed in ink while it has the keyboard. Its words
// stand beside it as a text of their own.
class KitCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit KitCheckBox(Tint tint = PaletteMember::positive, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int side = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    Tint m_tint;
};

} // namespace velmora::app

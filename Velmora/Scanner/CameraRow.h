#pragma once

#include <QWidget>

class QHBoxLayout;

namespace velmora::app {

class ScannerModel;
class TinyButton;

// The choice among the computer's cameras: a quiet "Camera" tag and one small
// button per camera, the one in use in the accent colour. Hidden
// while there are fewer than two cameras.
class CameraRow : public QWidget {
    Q_OBJECT
public:
    explicit CameraRow(ScannerModel& model, QWidget* parent = nullptr);

    // The camera buttons, in the model's order.
    QList<TinyButton*> buttons() const { return m_buttons; }

private:
    void rebuild();

    ScannerModel& m_model;
    QHBoxLayout* m_layout;
    QList<TinyButton*> m_buttons;
};

} // namespace velmora::app

/*
 * Shows one button per camera and rebuilds the whole row whenever the camera list or the selection
 * changes. A click just calls the model's select; the colours follow when selectedCameraIDChanged
 * leads back to rebuild.
 */
#include "Velmora/Scanner/CameraRow.h"

#include "Velmora/Scanner/ScannerModel.h"
#include "Velmora/Style/Buttons.h"

#include <QHBoxLayout>

namespace velmora::app {

CameraRow::CameraRow(ScannerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("cameraRow"));
    m_layout->setContentsMargins(0, 2, 0, 0);
    m_layout->setSpacing(14);
    connect(&m_model, &ScannerModel::camerasChanged, this, &CameraRow::rebuild);
    connect(&m_model, &ScannerModel::selectedCameraIDChanged, this, &CameraRow::rebuild);
    rebuild();
}

void CameraRow::rebuild()
{
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // Taking an item out of the layout leaves its widget a child of the row, so it is deleted
        // separately. Deletion is deferred because rebuild may run inside the click of one of
        // these buttons.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    // Cleared before the early return, so buttons() holds no pointers to widgets awaiting
    // deletion.
    m_buttons.clear();
    const auto& state = m_model.state();
    if (state.cameras.size() < 2) {
        hide();
        return;
    }
    auto* tag = new Tag(QStringLiteral("Camera"), true, std::nullopt, this);
    tag->setObjectName(QStringLiteral("cameraTag"));
    m_layout->addWidget(tag, 0, Qt::AlignBottom);
    for (const auto& camera : state.cameras) {
        const bool current = state.selectedCameraID == camera.id;
        // The click handler keeps its own copy of the id, as the model's camera list may change
        // while the button exists.
        const std::string id = camera.id;
        auto* button = new TinyButton(QString::fromStdString(camera.name),
                                      current ? Tint(PaletteMember::positive) : Tint(PaletteMember::inkSoft),
                                      std::nullopt, [this, id] { m_model.select(id); }, this);
        button->setObjectName(QStringLiteral("cameraButton"));
        m_layout->addWidget(button, 0, Qt::AlignBottom);
        m_buttons.append(button);
    }
    m_layout->addStretch(1);
    show();
}

} // namespace velmora::app

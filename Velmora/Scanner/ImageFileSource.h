#pragma once

#include "VelmoraVault/Scanner/FrameSource.h"

#include <QObject>
#include <QString>
#include <memory>

class QTimer;

namespace velmora::app {

// An image file shown as a camera: its one camera is the file, and once
// started it delivers the picture as a frame thirty times a second.
class ImageFileSource final : public QObject, public FrameSource {
    Q_OBJECT
public:
    explicit ImageFileSource(const QString& path, QObject* parent = nullptr);
    ~ImageFileSource() override;

    std::vector<Camera> cameras() const override;
    std::optional<std::string> defaultCamera() const override;
    // The file's camera opens when the file holds a readable image.
    Opening open(const std::string& id) override;
    std::pair<int, int> frameSize() const override;
    bool running() const override;
    void start() override;
    void stop() override;
    void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }

private:
    void deliver();

    QString m_path;
    ScanFrame m_frame; // the file's pixels, read once
    bool m_open = false;
    QTimer* m_timer;
    FrameHandler m_handler;
};

} // namespace velmora::app

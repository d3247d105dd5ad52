#pragma once

#include "VelmoraVault/Scanner/FrameSource.h"

#include <QObject>
#include <memory>
#include <mutex>

class QCamera;
class QMediaCaptureSession;
class QMediaDevices;
class QVideoFrame;
class QVideoSink;

namespace velmora::app {

// The computer's cameras through Qt Multimedia. The toolkit has no
// permission request of its own, so access always reads as allowed; every
// camera is reported as an external one. The camera runs the largest format
// up to 1920 × 1080 and each video frame is handed on as 32-bit BGRA.
class QtCameraSource final : public QObject, public FrameSource {
    Q_OBJECT
public:
    explicit QtCameraSource(QObject* parent = nullptr);
    ~QtCameraSource() override;

    std::vector<Camera> cameras() const override;
    std::optional<std::string> defaultCamera() const override;
    Opening open(const std::string& id) override;
    std::pair<int, int> frameSize() const override;
    bool running() const override { return m_running; }
    void start() override;
    void stop() override;
    void setFrameHandler(FrameHandler handler) override;
    void setCamerasHandler(CamerasHandler handler) override;
    void setFailureHandler(FailureHandler handler) override;

private:
    void deliver(const QVideoFrame& frame);

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QVideoSink> m_sink;
    std::unique_ptr<QCamera> m_camera;
    QMediaDevices* m_devices;
    CamerasHandler m_camerasHandler;
    FailureHandler m_failureHandler;
    bool m_running = false;
    std::mutex m_handlerLock;
    FrameHandler m_handler;
};

} // namespace velmora::app

/*
 * Runs one camera at a time through Qt's capture session and passes its pictures to a frame
 * handler as scan frames. Opening puts the chosen camera into the session, whose sink then calls
 * deliver() for each video frame. Camera list changes and camera failures reach their handlers
 * through queued connections, so those two handlers are used without a lock. The frame handler may
 * be called on another thread, so it is read and replaced only under its mutex. Starting and
 * opening may come in either order, because the running flag outlives a change of camera.
 */
#include "Velmora/Scanner/QtCameraSource.h"

#include "Velmora/Scanner/FrameImage.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

namespace velmora::app {

namespace {

constexpr int widestFormat = 1920;
constexpr int tallestFormat = 1080;

std::optional<QCameraDevice> deviceWithId(const std::string& id)
{
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (device.id().toStdString() == id) return device;
    }
    return std::nullopt;
}

// The largest format that fits 1920 × 1080; the first one when none does.
std::optional<QCameraFormat> bestFormat(const QCameraDevice& device)
{
    // Only the pixel count is compared, and strictly, so the first of several equal sizes wins.
    // From 1280 × 720, 1920 × 1080 and 3840 × 2160, the last is skipped as too wide and 1920 ×
    // 1080 wins with 2,073,600 pixels against 921,600.
    const QList<QCameraFormat> formats = device.videoFormats();
    std::optional<QCameraFormat> best;
    for (const QCameraFormat& format : formats) {
        const QSize size = format.resolution();
        if (size.width() > widestFormat || size.height() > tallestFormat) continue;
        if (!best || qint64(size.width()) * size.height() >
                         qint64(best->resolution().width()) * best->resolution().height()) {
            best = format;
        }
    }
    // Empty only when the device lists no formats; open() then leaves the camera's own format
    // alone.
    if (!best && !formats.isEmpty()) best = formats.first();
    return best;
}

} // namespace

QtCameraSource::QtCameraSource(QObject* parent)
    : QObject(parent),
      m_session(std::make_unique<QMediaCaptureSession>()),
      m_sink(std::make_unique<QVideoSink>()),
      m_devices(new QMediaDevices(this))
{
    // A camera plugged in or taken away; told on this object's (the main) thread.
    connect(m_devices, &QMediaDevices::videoInputsChanged, this, [this] {
        if (m_camerasHandler) m_camerasHandler();
    }, Qt::QueuedConnection);
    m_session->setVideoSink(m_sink.get());
    // Frames may arrive on the toolkit's own thread: convert them there.
    connect(m_sink.get(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& f) { deliver(f); },
            Qt::DirectConnection);
}

QtCameraSource::~QtCameraSource()
{
    // The handler goes first, so a frame that arrives while the camera is being stopped finds
    // nothing to call.
    setFrameHandler(nullptr);
    if (m_camera) m_camera->stop();
    m_session->setCamera(nullptr);
}

std::vector<FrameSource::Camera> QtCameraSource::cameras() const
{
    std::vector<Camera> out;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        out.push_back(Camera{device.id().toStdString(), device.description().toStdString(), "external"});
    }
    return out;
}

std::optional<std::string> QtCameraSource::defaultCamera() const
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) return std::nullopt;
    return device.id().toStdString();
}

FrameSource::Opening QtCameraSource::open(const std::string& id)
{
    // Both noInput returns come before the session is touched, so a failed open leaves the earlier
    // camera in place.
    const auto device = deviceWithId(id);
    if (!device) return Opening::noInput;
    auto camera = std::make_unique<QCamera>(*device);
    if (camera->error() != QCamera::NoError) return Opening::noInput;
    if (const auto format = bestFormat(*device)) camera->setCameraFormat(*format);
    // A camera another program holds opens, then fails once started.
    connect(camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error != QCamera::NoError && m_failureHandler) m_failureHandler();
    }, Qt::QueuedConnection);
    if (m_camera) m_camera->stop();
    // The session must take the new camera before the assignment below destroys the old one.
    m_session->setCamera(camera.get());
    m_camera = std::move(camera);
    // A start() made before any camera was open, or while another one was, takes effect here.
    if (m_running) m_camera->start();
    return Opening::opened;
}

std::pair<int, int> QtCameraSource::frameSize() const
{
    if (!m_camera) return {0, 0};
    const QSize size = m_camera->cameraFormat().resolution();
    return {size.width(), size.height()};
}

void QtCameraSource::start()
{
    m_running = true;
    if (m_camera) m_camera->start();
}

void QtCameraSource::stop()
{
    m_running = false;
    if (m_camera) m_camera->stop();
}

void QtCameraSource::setFrameHandler(FrameHandler handler)
{
    std::lock_guard<std::mutex> hold(m_handlerLock);
    m_handler = std::move(handler);
}

void QtCameraSource::setCamerasHandler(CamerasHandler handler)
{
    m_camerasHandler = std::move(handler);
}

void QtCameraSource::setFailureHandler(FailureHandler handler)
{
    m_failureHandler = std::move(handler);
}

void QtCameraSource::deliver(const QVideoFrame& videoFrame)
{
    // The handler is copied under the lock and called outside it. The slow image conversion then
    // holds up nobody setting a handler, and a handler that itself calls setFrameHandler() doesn't
    // deadlock.
    FrameHandler handler;
    {
        std::lock_guard<std::mutex> hold(m_handlerLock);
        handler = m_handler;
    }
    if (!handler) return;
    ScanFrame frame = scanFrameOf(videoFrame.toImage(), scannerUptime());
    handler(std::move(frame));
}

} // namespace velmora::app

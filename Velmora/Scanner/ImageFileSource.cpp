/*
 * Plays one still image as a camera feed. The constructor loads the pixels, open accepts the
 * file's path as camera id, and start runs a timer whose ticks hand frames to the handler. Ticks
 * deliver nothing until open has succeeded and a handler is set.
 */
#include "Velmora/Scanner/ImageFileSource.h"

#include "Velmora/Scanner/FrameImage.h"

#include <QFileInfo>
#include <QImage>
#include <QTimer>

namespace velmora::app {

ImageFileSource::ImageFileSource(const QString& path, QObject* parent)
    : QObject(parent), m_path(path), m_timer(new QTimer(this))
{
    // Integer division gives 33 ms.
    m_timer->setInterval(1000 / 30);
    connect(m_timer, &QTimer::timeout, this, [this] { deliver(); });
    m_frame = scanFrameOf(QImage(path), 0.0);
}

ImageFileSource::~ImageFileSource() = default;

std::vector<FrameSource::Camera> ImageFileSource::cameras() const
{
    return {Camera{m_path.toStdString(), QFileInfo(m_path).fileName().toStdString(), "file"}};
}

std::optional<std::string> ImageFileSource::defaultCamera() const
{
    return m_path.toStdString();
}

FrameSource::Opening ImageFileSource::open(const std::string& id)
{
    // The pixels are unset when the image could not be read, since scanFrameOf then returns early.
    if (id != m_path.toStdString() || !m_frame.bgra) return Opening::noInput;
    m_open = true;
    return Opening::opened;
}

std::pair<int, int> ImageFileSource::frameSize() const
{
    return {m_frame.width, m_frame.height};
}

bool ImageFileSource::running() const
{
    return m_timer->isActive();
}

void ImageFileSource::start()
{
    m_timer->start();
}

void ImageFileSource::stop()
{
    // The source stays open, so start alone resumes delivery.
    m_timer->stop();
}

void ImageFileSource::deliver()
{
    if (!m_open || !m_handler) return;
    ScanFrame frame = m_frame;
    frame.time = now();
    m_handler(std::move(frame));
}

} // namespace velmora::app

/*
 * Stands in for a camera: the test edits the script, then calls the deliver, change and fail
 * methods, which run whatever handlers have been set. Opening, starting, stopping and asking for
 * access leave their traces in the same script.
 */
#include "tests/support/frames/ScriptedFrames.h"

#include <memory>

namespace velmora::frames {

ScriptedFrameSource::ScriptedFrameSource() : m_script(Script{}) {}

void ScriptedFrameSource::deliver(const ScanFrame& frame)
{
    if (m_handler) m_handler(frame);
}

ScanFrame ScriptedFrameSource::frame(const std::vector<std::uint8_t>& rgba, int width, int height) const
{
    auto bgra = std::make_shared<std::vector<std::uint8_t>>(rgba);
    // Swapping bytes 0 and 2 of each pixel turns R, G, B, A into B, G, R, A; the bound `i + 3`
    // leaves a trailing partial pixel alone.
    for (std::size_t i = 0; i + 3 < bgra->size(); i += 4) std::swap((*bgra)[i], (*bgra)[i + 2]);
    return ScanFrame{m_script.time, width, height, width * 4, std::move(bgra)};
}

void ScriptedFrameSource::changeCameras(std::vector<Camera> cameras)
{
    m_script.cameras = std::move(cameras);
    if (m_camerasHandler) m_camerasHandler();
}

void ScriptedFrameSource::failCamera()
{
    if (m_failureHandler) m_failureHandler();
}

void ScriptedFrameSource::requestAccess(std::function<void(bool)> answer)
{
    ++m_script.accessRequests;
    answer(m_script.accessAnswer);
}

FrameSource::Opening ScriptedFrameSource::open(const std::string& id)
{
    const auto it = m_script.openings.find(id);
    const Opening opening = it == m_script.openings.end() ? Opening::opened : it->second;
    // Any result besides opened and refused leaves the previously open camera recorded.
    if (opening == Opening::opened) m_script.openCamera = id;
    if (opening == Opening::refused) m_script.openCamera.reset();
    return opening;
}

void ScriptedFrameSource::start()
{
    ++m_script.starts;
    m_running = true;
}

void ScriptedFrameSource::stop()
{
    ++m_script.stops;
    m_running = false;
}

FrameSource::Camera scriptedCamera(const std::string& id, const std::string& name, const std::string& type)
{
    return FrameSource::Camera{id, name, type};
}

} // namespace velmora::frames

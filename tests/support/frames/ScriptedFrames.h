// A frame source driven by the test: its clock, its cameras, the permission it
// reports and every frame it delivers are set by hand.
#pragma once

#include "VelmoraVault/Scanner/FrameSource.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::frames {

class ScriptedFrameSource final : public FrameSource {
public:
    // Everything the test may set or read back.
    struct Script {
        double time = 100.0;
        int authorization = 3;
        bool accessAnswer = true;
        std::vector<Camera> cameras;
        std::optional<std::string> defaultCamera;
        // How opening a camera goes, by id; absent ids open.
        std::map<std::string, Opening> openings;
        std::pair<int, int> frameSize{1280, 720};
        // Read back.
        std::optional<std::string> openCamera;
        int starts = 0;
        int stops = 0;
        int accessRequests = 0;
    };

    ScriptedFrameSource();
    explicit ScriptedFrameSource(Script script) : m_script(std::move(script)) {}

    Script& script() { return m_script; }

    // Hands the frame to the scanner at once, on the calling thread.
    void deliver(const ScanFrame& frame);
    // A frame of the given RGBA pixels (rows packed) at the script's time,
    // turned into the camera's byte order.
    ScanFrame frame(const std::vector<std::uint8_t>& rgba, int width, int height) const;

    double now() const override { return m_script.time; }
    int authorization() const override { return m_script.authorization; }
    void requestAccess(std::function<void(bool)> answer) override;
    std::vector<Camera> cameras() const override { return m_script.cameras; }
    std::optional<std::string> defaultCamera() const override { return m_script.defaultCamera; }
    Opening open(const std::string& id) override;
    std::pair<int, int> frameSize() const override { return m_script.frameSize; }
    bool running() const override { return m_running; }
    void start() override;
    void stop() override;
    void setFrameHandler(FrameHandler handler) override { m_handler = std::move(handler); }
    void setCamerasHandler(CamerasHandler handler) override { m_camerasHandler = std::move(handler); }
    // The system's camera list becomes `cameras` (a camera plugged in or
    // taken away), and whoever listens is told, on the calling thread.
    void changeCameras(std::vector<Camera> cameras);
    void setFailureHandler(FailureHandler handler) override { m_failureHandler = std::move(handler); }
    // The open camera stops giving pictures (another program took it).
    void failCamera();

private:
    Script m_script;
    bool m_running = false;
    FrameHandler m_handler;
    CamerasHandler m_camerasHandler;
    FailureHandler m_failureHandler;
};

// One camera of the script.
FrameSource::Camera scriptedCamera(const std::string& id, const std::string& name, const std::string& type = "external");

} // namespace velmora::frames

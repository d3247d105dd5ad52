#pragma once

#include "VelmoraVault/Scanner/ScanReach.h"
#include "VelmoraVault/Support/Error.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A multi-lens camera as the scanner sees it: the kinds of camera devices and
// of their constituent cameras, the zoom factors the reach policy's two lenses
// stand for, and the camera note kept beside a scan log entry so that a read
// can be explained later.
namespace velmora::ScanCamera {

enum class Device { triple, dualWide, wide };
inline constexpr std::array<Device, 3> allDevices{Device::triple, Device::dualWide, Device::wide};
std::string_view rawValue(Device device);
std::optional<Device> deviceFromRawValue(std::string_view raw);

enum class Constituent { ultraWide, wide, telephoto, other };
std::string_view rawValue(Constituent constituent);
std::optional<Constituent> constituentFromRawValue(std::string_view raw);

struct Zoom {
    double wide = 1.0;          // zoom factor at which the wide constituent is in use
    std::optional<double> tele; // about twice `wide`: the reach policy's tele lens

    // `wide` is the switch-over factor into the first wide constituent (1 when
    // it is first or missing); `tele` the first offered factor within
    // 1.8 … 2.2 times `wide`.
    static Zoom from(const std::vector<Constituent>& constituents, const std::vector<double>& switchOvers,
                     const std::vector<double>& offered);
    double factor(ScanReach::Lens lens) const;
    double relative(double zoomFactor) const;

    friend bool operator==(const Zoom&, const Zoom&) = default;
};

// The lens position as the reach policy may use it: only the wide constituent
// (or an unknown one) reports positions on the wide lens's scale.
std::optional<double> reachLensPosition(std::optional<double> lensPosition,
                                        std::optional<Constituent> activeConstituent);

// A note that does not fit its file: a required key missing, a value of the
// wrong type, or text that is not one JSON object.
class NoteFailure : public Error {
public:
    NoteFailure();
};

struct Note {
    std::string deviceType;
    std::vector<std::string> constituents;
    std::optional<std::string> activeConstituent;
    std::string switchingBehavior;
    std::vector<double> switchOvers;
    double wideFactor = 1.0;
    std::optional<double> teleFactor;
    double zoomFactor = 1.0;
    double zoomRelative = 1.0; // zoomFactor / wideFactor, or zoomFactor when wideFactor ≤ 0
    std::int64_t minimumFocusDistanceMm = 0;
    std::optional<std::int64_t> activeMinimumFocusDistanceMm;
    std::optional<double> lensPosition;
    std::optional<double> reachLensPosition;

    static constexpr std::string_view fileName = "camera.json";

    Note() = default;
    Note(std::string deviceType, std::vector<std::string> constituents, std::optional<std::string> activeConstituent,
         std::string switchingBehavior, std::vector<double> switchOvers, double wideFactor,
         std::optional<double> teleFactor, double zoomFactor, std::int64_t minimumFocusDistanceMm,
         std::optional<std::int64_t> activeMinimumFocusDistanceMm, std::optional<double> lensPosition,
         std::optional<double> reachLensPosition);

    // Pretty-printed JSON with sorted snake-case keys and absent optionals
    // left out. Throws JsonWriter::NonFiniteNumber for a number that is not
    // finite.
    std::string encode() const;
    // Reads what `encode` writes. Throws NoteFailure.
    static Note decode(std::string_view json);

    // Writes "camera.json" into `folder`, replacing an earlier note. Throws
    // JsonWriter::NonFiniteNumber or AtomicFile::Failure.
    void write(const std::filesystem::path& folder) const;

    friend bool operator==(const Note&, const Note&) = default;
};

} // namespace velmora::ScanCamera

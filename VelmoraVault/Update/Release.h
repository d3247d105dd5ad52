#pragma once

#include "VelmoraVault/Update/UpdateLog.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What installing a release takes. A release is the archive
// "Velmora-<version>.tar.gz" of the application folder "Velmora/" (bin/velmora,
// resources, the desktop file and "release.json" with "identifier" and
// "version"), trusted only through the digest its signed manifest publishes.
namespace velmora::update {

inline constexpr const char* kIdentifier = "com.corvane.velmora.mac";

// Why an install stopped; `text()` is the clause a failure sentence places.
struct Failure {
    enum class Kind { notSigned, wrongVersion, hashMismatch, mountFailed, missingBundle };
    Kind kind;
    std::string detail;
    std::string text() const;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// The release information of an application folder: its "release.json".
struct ReleaseInfo {
    std::string identifier;
    std::string version;
};
// None when the file is missing, too large or not an object with both texts.
std::optional<ReleaseInfo> readReleaseInfo(const std::filesystem::path& bundle);

// The application folder this process runs from: the folder above the
// "bin" folder of /proc/self/exe.
std::filesystem::path runningBundle();
// release.json's version, else "0.0.0".
std::string runningVersion(const std::filesystem::path& bundle);

// The sentence that forbids replacing `bundle` in place, or none.
std::optional<std::string> cannotReplaceReason(const std::filesystem::path& bundle);

// Whether the new folder is this application (same identifier as the
// running copy's) and holds the offered version.
std::optional<Failure> verifyRelease(const std::filesystem::path& newBundle, const std::filesystem::path& runningCopy,
                                     std::string_view offeredVersion);

// SHA-256 of a file, read in blocks of 1 MiB, as 64 lower-case hex digits.
// Throws std::system_error on a read error.
std::string sha256Hex(const std::filesystem::path& file);

// Unpacks the release archive into `folder` (made afresh) after detaching
// what the record lists and recording `folder` in it; `folder` lies directly
// inside the updater's private temporary folder. Entries with an absolute
// path, a ".." component, a link that is not inside the application folder
// "Velmora/" or whose target is absolute or climbs with "..", or a device,
// fifo or socket make the whole archive refused. True when it was unpacked
// whole.
bool unpackRelease(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   const std::filesystem::path& record, const UpdateLog& log);
// Removes every recorded folder that this program made: a line that, made
// canonical, names a folder directly inside `tempFolder` called
// "velmora-update-" and a version. Any other line is left alone and logged
// as refused. Empties the record.
void detachRecordedMounts(const std::filesystem::path& record, const std::filesystem::path& tempFolder,
                          const UpdateLog& log);
void recordMount(const std::filesystem::path& folder, const std::filesystem::path& record);
// <data folder>/update-mounts.txt, the folder made when missing.
std::filesystem::path mountsListURL();

// The swap script: detaches itself, waits for the application to end,
// moves the old folder aside and the new one in, and starts the new copy.
std::string installScript();

// Runs the tool with its standard streams on the null device and waits for
// it; its exit status, or -1 when it could not be started or did not exit.
int runTool(const std::string& tool, const std::vector<std::string>& arguments);

} // namespace velmora::update

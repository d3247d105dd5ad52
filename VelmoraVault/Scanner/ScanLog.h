#pragma once

#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Individual reads of the scanner kept on this computer, so that a read that
// failed can be looked at later. Each kept read is one folder inside
// `directory`, named by the read's UTC time, holding the decoded still as a
// grey PNG, optionally the preview frame, and the read's description in
// "scan.json" (written last: a folder without it is an incomplete write).
//
// Every folder inside `directory` counts as an entry for listing, counting,
// pruning and clearing, whatever its name; plain files there are left alone.
// The store keeps nothing in memory and takes no lock; every call does its
// file work on the caller's thread.
class ScanLog {
public:
    // The UserDefaults key of the person's switch; the store never reads it.
    static constexpr std::string_view enabledKey = "velmora.scanLog.enabled";
    // Entry folders left after a write.
    static constexpr std::size_t keepCount = 30;
    static constexpr std::string_view schemaName = "velmora-scan-log/v1";

    // An 8-bit grey image, rows of `width` bytes without gaps, 0 black to 255 white.
    struct Gray {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::vector<std::uint8_t> pixels;

        // The grey of a 4-byte-per-pixel image, weighting its bytes in memory
        // order 299 : 587 : 114 (the fourth byte does not count), rounded half
        // up. Nothing unless the sizes are at least 1, a row holds 4 × width
        // bytes and `byteCount` covers bytesPerRow × height.
        static std::optional<Gray> fromPixels(const std::uint8_t* bytes, std::size_t byteCount, std::int64_t width,
                                              std::int64_t height, std::int64_t bytesPerRow);

        friend bool operator==(const Gray&, const Gray&) = default;
    };

    // A grey image that cannot be turned into PNG data (wrong byte count,
    // sizes the format cannot hold, or the encoder's own failure).
    class ScanLogError : public Error {
    public:
        enum Code { encode };
        explicit ScanLogError(Code code);
        Code code() const { return m_code; }

    private:
        Code m_code;
    };

    // A file system step that failed: what was being done, and the system's error.
    class Failure : public Error {
    public:
        Failure(std::string_view action, const std::filesystem::path& item, std::error_code error);
        const std::error_code& error() const { return m_error; }

    private:
        std::error_code m_error;
    };

    struct Camera {
        std::string deviceType;
        std::int64_t lens = 0;
        double zoomFactor = 1.0;
        std::optional<double> teleFactor;
        std::vector<std::int64_t> format;
        std::optional<double> lensPosition;
        bool adjustingFocus = false;
        std::optional<double> iso;
        std::optional<double> exposureMs;
        std::optional<double> exposureBias;
        friend bool operator==(const Camera&, const Camera&) = default;
    };

    struct Preview {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::optional<std::vector<double>> box;
        std::optional<std::int64_t> boxAgeMs;
        std::optional<std::string> word;
        std::optional<double> span;
        std::optional<double> cardPixels;
        std::optional<std::string> file; // "preview.png" when the writer keeps the image
        friend bool operator==(const Preview&, const Preview&) = default;
    };

    struct Still {
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t turnedWidth = 0;
        std::int64_t turnedHeight = 0;
        std::optional<std::vector<std::int64_t>> crop;
        std::string file; // always "still.png" in what the writer stores
        friend bool operator==(const Still&, const Still&) = default;
    };

    struct Result {
        std::int64_t status = 0;
        std::int64_t stageReached = 0;
        std::optional<std::string> locator;
        std::int64_t confidenceMilli = 0;
        std::int64_t erasures = 0;
        std::int64_t attemptsRun = 0;
        std::int64_t attemptsPlanned = 0;
        std::int64_t millis = 0;
        bool timedOut = false;
        std::vector<std::int64_t> attemptCrop;
        bool rot90 = false;
        bool inverted = false;
        friend bool operator==(const Result&, const Result&) = default;
    };

    struct Focus {
        std::optional<double> lensPosition;
        bool adjustingFocus = false;
        std::optional<std::int64_t> settledMs;
        std::optional<std::int64_t> pointMovedMs;
        std::int64_t burst = 0;
        double exposureBias = 0.0;
        std::optional<double> clipped;
        friend bool operator==(const Focus&, const Focus&) = default;
    };

    struct Timing {
        std::int64_t shutterToStill = 0;
        std::int64_t turn = 0;
        std::int64_t search = 0;
        friend bool operator==(const Timing&, const Timing&) = default;
    };

    // The description of one read, as "scan.json" holds it. The store writes
    // what the caller puts here, apart from the two file names it sets.
    struct Entry {
        std::string schema{schemaName};
        std::string wall;
        std::string trigger;
        std::string app;
        std::string device;
        std::string system;
        Camera camera;
        std::string holding;
        std::optional<std::vector<double>> gravity;
        std::int64_t turns = 0;
        Preview preview;
        Still still;
        Result result;
        Timing millis;
        std::optional<Focus> focus;

        Entry() = default;
        Entry(std::string wall, std::string trigger, std::string app, std::string device, std::string system,
              Camera camera, std::string holding, std::optional<std::vector<double>> gravity, std::int64_t turns,
              Preview preview, Still still, Result result, Timing millis, std::optional<Focus> focus);

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Usage {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    // The default folder: "scan-log" in this user's application data folder.
    ScanLog();
    explicit ScanLog(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return m_directory; }

    // Keeps one read and gives its new entry folder. The caller's entry is
    // not changed. Throws Failure, ScanLogError or JsonWriter::NonFiniteNumber;
    // a folder that got as far as it could before the failure stays (without
    // "scan.json"). The folder just written is never the one pruned.
    std::filesystem::path write(const Entry& entry, const Gray& still, const std::optional<Gray>& preview,
                                Date time) const;

    // Removes the oldest entry folders until at most keepCount remain, never
    // `keep`. Throws Failure at the first removal that fails.
    void prune(const std::filesystem::path& keep = {}) const;

    // The entry folders, oldest first: by name, with the "-2", "-3", …
    // suffixes of one stamp in numeric order. Empty when the folder is
    // missing or unreadable.
    std::vector<std::filesystem::path> entries() const;

    // Number of entry folders and the sizes of the files directly inside them.
    Usage usage() const;

    // Removes every entry folder, oldest first. Throws Failure at the first
    // removal that fails; the folders after it stay.
    void clear() const;

    // "yyyyMMdd-HHmmss-SSS" of `time` in UTC, to the nearest millisecond.
    static std::string folderStamp(Date time);

    // The JSON text of "scan.json" for `entry`: pretty-printed, keys sorted,
    // absent optionals left out. Throws JsonWriter::NonFiniteNumber.
    static std::string encode(const Entry& entry);

    // PNG data of an 8-bit grey image of exactly the given pixels. Throws
    // ScanLogError(encode).
    static std::vector<std::uint8_t> png(const Gray& gray);

private:
    std::filesystem::path m_directory;
};

} // namespace velmora

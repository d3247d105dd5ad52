#include "VelmoraVault/Scanner/ScanLog.h"

#include "VelmoraVault/Platform/OwnFolders.h"
#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>

#include <sys/stat.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* stillFile = "still.png";
constexpr const char* previewFile = "preview.png";
constexpr const char* descriptionFile = "scan.json";

std::string failureSentence(std::string_view action, const fs::path& item, const std::error_code& error)
{
    return "The scan log could not " + std::string(action) + " \"" + item.filename().string() + "\": " +
           error.message() + ".";
}

} // namespace

ScanLog::ScanLogError::ScanLogError(Code code)
    : Error("The image could not be turned into PNG data."), m_code(code)
{
}

ScanLog::Failure::Failure(std::string_view action, const fs::path& item, std::error_code error)
    : Error(failureSentence(action, item, error)), m_error(error)
{
}

ScanLog::Entry::Entry(std::string wall_, std::string trigger_, std::string app_, std::string device_,
                      std::string system_, Camera camera_, std::string holding_,
                      std::optional<std::vector<double>> gravity_, std::int64_t turns_, Preview preview_,
                      Still still_, Result result_, Timing millis_, std::optional<Focus> focus_)
    : wall(std::move(wall_)),
      trigger(std::move(trigger_)),
      app(std::move(app_)),
      device(std::move(device_)),
      system(std::move(system_)),
      camera(std::move(camera_)),
      holding(std::move(holding_)),
      gravity(std::move(gravity_)),
      turns(turns_),
      preview(std::move(preview_)),
      still(std::move(still_)),
      result(std::move(result_)),
      millis(millis_),
      focus(std::move(focus_))
{
}

ScanLog::ScanLog() : ScanLog(velmoraDataFolder() / "scan-log") {}

ScanLog::ScanLog(fs::path directory) : m_directory(std::move(directory))
{
    // The log holds photographs of cards: a folder left open to others is
    // closed when the log is opened, not at the next entry written. One that
    // cannot be closed fails that write.
    std::string problem;
    closeFoldersThatExist({m_directory}, problem);
    // A write killed before it finished leaves its temporary copy in its
    // entry folder, where it would count in the log's size until the entry
    // itself is pruned.
    for (const auto& folder : entries()) AtomicFile::sweep(folder);
}

// ---------------------------------------------------------------------------
// Grey images

std::optional<ScanLog::Gray> ScanLog::Gray::fromPixels(const std::uint8_t* bytes, std::size_t byteCount,
                                                       std::int64_t width, std::int64_t height,
                                                       std::int64_t bytesPerRow)
{
    if (bytes == nullptr || width < 1 || height < 1) return std::nullopt;
    std::int64_t rowBytes = 0, needed = 0, pixelCount = 0;
    if (__builtin_mul_overflow(width, 4, &rowBytes) || bytesPerRow < rowBytes ||
        __builtin_mul_overflow(bytesPerRow, height, &needed) || static_cast<std::uint64_t>(needed) > byteCount ||
        __builtin_mul_overflow(width, height, &pixelCount)) {
        return std::nullopt;
    }
    Gray gray;
    gray.width = width;
    gray.height = height;
    gray.pixels.assign(static_cast<std::size_t>(pixelCount), 0);
    std::uint8_t* out = gray.pixels.data();
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* px = bytes + y * bytesPerRow;
        for (std::int64_t x = 0; x < width; ++x, px += 4) {
            // Weighted sum of the first three bytes, rounded half up.
            *out++ = static_cast<std::uint8_t>((299u * px[0] + 587u * px[1] + 114u * px[2] + 500u) / 1000u);
        }
    }
    return gray;
}

namespace {

struct PngSink {
    std::vector<std::uint8_t>* out;
};

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (...) {
        png_error(png, "out of memory");
    }
}

void pngFlush(png_structp) {}

void pngQuiet(png_structp, png_const_charp) {}

// Only trivially destructible locals live here: libpng reports errors by
// longjmp back to the setjmp below.
bool encodeGray(const std::uint8_t* pixels, png_uint_32 width, png_uint_32 height, std::vector<std::uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, pngQuiet);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    PngSink sink{out};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, pngWrite, pngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_write_row(png, pixels + static_cast<std::size_t>(y) * width);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::vector<std::uint8_t> ScanLog::png(const Gray& gray)
{
    // The format holds at most 2^31 − 1 pixels per side.
    constexpr std::int64_t maxSide = 0x7fffffff;
    std::int64_t pixelCount = 0;
    if (gray.width < 1 || gray.height < 1 || gray.width > maxSide || gray.height > maxSide ||
        __builtin_mul_overflow(gray.width, gray.height, &pixelCount) ||
        static_cast<std::uint64_t>(pixelCount) != gray.pixels.size()) {
        throw ScanLogError(ScanLogError::encode);
    }
    std::vector<std::uint8_t> out;
    if (!encodeGray(gray.pixels.data(), static_cast<png_uint_32>(gray.width), static_cast<png_uint_32>(gray.height),
                    &out)) {
        throw ScanLogError(ScanLogError::encode);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Description

namespace {

using nlohmann::json;

template <class T>
void putOptional(json& object, const char* key, const std::optional<T>& value)
{
    if (value) object[key] = *value;
}

json cameraJson(const ScanLog::Camera& c)
{
    json o = json::object();
    o["device_type"] = c.deviceType;
    o["lens"] = c.lens;
    o["zoom_factor"] = c.zoomFactor;
    putOptional(o, "tele_factor", c.teleFactor);
    o["format"] = c.format;
    putOptional(o, "lens_position", c.lensPosition);
    o["adjusting_focus"] = c.adjustingFocus;
    putOptional(o, "iso", c.iso);
    putOptional(o, "exposure_ms", c.exposureMs);
    putOptional(o, "exposure_bias", c.exposureBias);
    return o;
}

json previewJson(const ScanLog::Preview& p)
{
    json o = json::object();
    o["width"] = p.width;
    o["height"] = p.height;
    putOptional(o, "box", p.box);
    putOptional(o, "box_age_ms", p.boxAgeMs);
    putOptional(o, "word", p.word);
    putOptional(o, "span", p.span);
    putOptional(o, "card_pixels", p.cardPixels);
    putOptional(o, "file", p.file);
    return o;
}

json stillJson(const ScanLog::Still& s)
{
    json o = json::object();
    o["width"] = s.width;
    o["height"] = s.height;
    o["turned_width"] = s.turnedWidth;
    o["turned_height"] = s.turnedHeight;
    putOptional(o, "crop", s.crop);
    o["file"] = s.file;
    return o;
}

json resultJson(const ScanLog::Result& r)
{
    json o = json::object();
    o["status"] = r.status;
    o["stage_reached"] = r.stageReached;
    putOptional(o, "locator", r.locator);
    o["confidence_milli"] = r.confidenceMilli;
    o["erasures"] = r.erasures;
    o["attempts_run"] = r.attemptsRun;
    o["attempts_planned"] = r.attemptsPlanned;
    o["millis"] = r.millis;
    o["timed_out"] = r.timedOut;
    o["attempt_crop"] = r.attemptCrop;
    o["rot90"] = r.rot90;
    o["inverted"] = r.inverted;
    return o;
}

json focusJson(const ScanLog::Focus& f)
{
    json o = json::object();
    putOptional(o, "lens_position", f.lensPosition);
    o["adjusting_focus"] = f.adjustingFocus;
    putOptional(o, "settled_ms", f.settledMs);
    putOptional(o, "point_moved_ms", f.pointMovedMs);
    o["burst"] = f.burst;
    o["exposure_bias"] = f.exposureBias;
    putOptional(o, "clipped", f.clipped);
    return o;
}

} // namespace

std::string ScanLog::encode(const Entry& e)
{
    json o = json::object();
    o["schema"] = e.schema;
    o["wall"] = e.wall;
    o["trigger"] = e.trigger;
    o["app"] = e.app;
    o["device"] = e.device;
    o["system"] = e.system;
    o["camera"] = cameraJson(e.camera);
    o["holding"] = e.holding;
    putOptional(o, "gravity", e.gravity);
    o["turns"] = e.turns;
    o["preview"] = previewJson(e.preview);
    o["still"] = stillJson(e.still);
    o["result"] = resultJson(e.result);
    o["millis"] = json{{"shutter_to_still", e.millis.shutterToStill},
                       {"turn", e.millis.turn},
                       {"search", e.millis.search}};
    if (e.focus) o["focus"] = focusJson(*e.focus);
    return JsonWriter::writePretty(o, JsonWriter::Slashes::escaped, JsonWriter::NonFinite::fail);
}

std::string ScanLog::folderStamp(Date time) { return folderStampString(time); }

// ---------------------------------------------------------------------------
// Folder operations

namespace {

// A sort key that keeps the "-2", "-3", … "-10" of one stamp in the order
// they were written: a name "<19-character stamp>-<n>" sorts as (stamp, n),
// every other name as (name, 1).
struct EntryKey {
    std::string base;
    std::uint64_t suffix = 1;
    std::string name;

    friend bool operator<(const EntryKey& a, const EntryKey& b)
    {
        return std::tie(a.base, a.suffix, a.name) < std::tie(b.base, b.suffix, b.name);
    }
};

bool isStamp(std::string_view s)
{
    if (s.size() != 19 || s[8] != '-' || s[15] != '-') return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == 8 || i == 15) continue;
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

EntryKey entryKey(const std::string& name)
{
    EntryKey key{name, 1, name};
    if (name.size() < 21 || name[19] != '-' || !isStamp(std::string_view(name).substr(0, 19))) return key;
    const std::string_view digits = std::string_view(name).substr(20);
    if (digits.size() > 18 || digits[0] == '0') return key;
    std::uint64_t n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return key;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    key.base = name.substr(0, 19);
    key.suffix = n;
    return key;
}

void removeEntry(const fs::path& folder)
{
    std::error_code error;
    fs::remove_all(folder, error);
    if (error) throw ScanLog::Failure("remove", folder, error);
}

void writeFile(const fs::path& file, std::string_view bytes)
{
    try {
        AtomicFile::write(file, bytes);
    } catch (const AtomicFile::Failure& failure) {
        throw ScanLog::Failure("write", file, std::error_code(failure.code(), std::generic_category()));
    }
}

void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes)
{
    writeFile(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace

fs::path ScanLog::write(const Entry& entry, const Gray& still, const std::optional<Gray>& preview, Date time) const
{
    std::string problem;
    std::error_code error;
    if (!ensurePrivateFolder(m_directory, problem, &error)) throw Failure("make the folder", m_directory, error);
    // There is no backup exclusion flag on this platform; nothing to set.

    const std::string stamp = folderStamp(time);
    std::string name = stamp;
    for (std::uint64_t n = 2;; ++n) {
        std::error_code statError;
        const auto status = fs::symlink_status(m_directory / name, statError);
        if (!fs::exists(status)) break;
        name = stamp + "-" + std::to_string(n);
    }
    const fs::path folder = m_directory / name;
    // Not create_directory: it reports an existing folder as success, and a
    // second writer that named the same millisecond must fail here instead.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw Failure("make the folder", folder, std::error_code(errno, std::generic_category()));
    }

    writeFile(folder / stillFile, png(still));
    Entry copy = entry;
    copy.still.file = stillFile;
    if (preview) {
        writeFile(folder / previewFile, png(*preview));
        copy.preview.file = previewFile;
    }
    writeFile(folder / descriptionFile, encode(copy));

    prune(folder);
    return folder;
}

std::vector<fs::path> ScanLog::entries() const
{
    std::vector<std::pair<EntryKey, fs::path>> found;
    std::error_code error;
    fs::directory_iterator it(m_directory, error);
    if (error) return {};
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        std::error_code typeError;
        // A link is not followed: its target may lie outside the log, and
        // clearing must never reach there.
        const auto status = it->symlink_status(typeError);
        if (typeError || !fs::is_directory(status)) continue;
        found.emplace_back(entryKey(it->path().filename().string()), it->path());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::path> paths;
    paths.reserve(found.size());
    for (auto& item : found) paths.push_back(std::move(item.second));
    return paths;
}

void ScanLog::prune(const fs::path& keep) const
{
    const auto list = entries();
    if (list.size() <= keepCount) return;
    std::size_t excess = list.size() - keepCount;
    for (const auto& folder : list) {
        if (excess == 0) break;
        if (!keep.empty() && folder.filename() == keep.filename()) continue;
        removeEntry(folder);
        --excess;
    }
}

ScanLog::Usage ScanLog::usage() const
{
    Usage usage;
    for (const auto& folder : entries()) {
        ++usage.count;
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) continue;
        for (const fs::directory_iterator end; it != end; it.increment(error)) {
            if (error) break;
            std::error_code sizeError;
            const auto status = it->symlink_status(sizeError);
            if (sizeError || !fs::is_regular_file(status)) continue;
            const auto size = it->file_size(sizeError);
            if (!sizeError) usage.bytes += static_cast<std::int64_t>(size);
        }
    }
    return usage;
}

void ScanLog::clear() const
{
    for (const auto& folder : entries()) removeEntry(folder);
}

} // namespace velmora

#include "VelmoraVault/Update/Release.h"

#include "VelmoraVault/Platform/Keychain.h"
#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <iterator>
#include <sstream>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmora::update {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlock = 1048576;
// A release is a few hundred megabytes at most; more is not a release.
constexpr std::int64_t kMostUnpacked = std::int64_t(4) << 30;
constexpr int kMostEntries = 200000;
// The folder of a release archive that becomes the application.
constexpr const char* kApplicationFolder = "Velmora";
// How the updater names each folder it unpacks a release into.
constexpr std::string_view kUnpackPrefix = "velmora-update-";

// The whole file when it is a regular file within `most` bytes, else nothing.
std::string readSmallFile(const fs::path& file, std::size_t most)
{
    std::string text;
    StoreFile::read(file, most, text);
    return text;
}

std::vector<std::string> recordLines(const fs::path& record)
{
    std::vector<std::string> lines;
    std::stringstream text(readSmallFile(record, 1 << 20));
    for (std::string line; std::getline(text, line, '\n');)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void writeQuietly(const fs::path& file, const std::string& text)
{
    try {
        StoreFile::write(file, text);
    } catch (...) {
    }
}

// Whether the normalised relative path stays inside the folder.
bool staysInside(const fs::path& relative)
{
    if (relative.empty() || relative.is_absolute()) return false;
    int depth = 0;
    for (const auto& part : relative) {
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (part != "." && !part.empty()) {
            ++depth;
        }
    }
    return true;
}

bool hasDotDot(const fs::path& relative)
{
    for (const auto& part : relative)
        if (part == "..") return true;
    return false;
}

// A path as one word of a log line: spaces, "%" and control characters
// escaped, so that a hostile record cannot forge a line the healing reads
// (those are recognised by words between spaces).
std::string escapedForLog(std::string_view text)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f || c == '%') {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// A link may stand only inside the application folder and may only point
// down from its own folder. Checking each target's text against the links
// unpacked so far is not enough: a later link can change what an earlier
// target means ("e -> d/.." and then "d -> ."), and a link that climbs out
// of the application folder leads outside it once the folder is swapped in.
// A target that never climbs resolves, through any chain of such links, at
// or below its own folder, so it stays inside whatever the order.
bool linkStaysInApplication(const fs::path& relative, const fs::path& target)
{
    auto part = relative.begin();
    if (part == relative.end() || *part != kApplicationFolder || std::distance(relative.begin(), relative.end()) < 2)
        return false;
    return !target.empty() && target.is_relative() && !target.has_root_name() && !hasDotDot(target);
}

// No component between `root` and the entry may be a link: a link inside the
// archive must not carry later entries elsewhere.
bool parentsArePlainFolders(const fs::path& root, const fs::path& relative)
{
    fs::path at = root;
    const fs::path parent = relative.parent_path();
    for (const auto& part : parent) {
        at /= part;
        std::error_code error;
        const auto status = fs::symlink_status(at, error);
        if (error) return !fs::exists(status) && error == std::errc::no_such_file_or_directory;
        if (fs::is_symlink(status) || (fs::exists(status) && !fs::is_directory(status))) return false;
    }
    return true;
}

bool writeEntryData(archive* reader, const fs::path& target, mode_t mode, std::int64_t& total)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    bool ok = true;
    for (;;) {
        const int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) {
            ok = false;
            break;
        }
        total += static_cast<std::int64_t>(size);
        if (total > kMostUnpacked || ::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) {
            ok = false;
            break;
        }
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool unpack(const fs::path& archivePath, const fs::path& folder)
{
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader) return false;
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), 65536) != ARCHIVE_OK) return false;
    archive_entry* entry = nullptr;
    std::int64_t total = 0;
    int count = 0;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) return count > 0;
        if (status != ARCHIVE_OK || ++count > kMostEntries) return false;
        const char* name = archive_entry_pathname(entry);
        if (name == nullptr || archive_entry_hardlink(entry) != nullptr) return false;
        const fs::path raw(name);
        if (raw.is_absolute() || hasDotDot(raw)) return false;
        const fs::path relative = raw.lexically_normal();
        if (!staysInside(relative) || relative == ".") {
            if (relative == "." && archive_entry_filetype(entry) == AE_IFDIR) continue;
            return false;
        }
        if (!parentsArePlainFolders(folder, relative)) return false;
        const fs::path target = folder / relative;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) return false;
        const mode_t mode = archive_entry_perm(entry) & 0755;
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            if (fs::is_symlink(fs::symlink_status(target, error))) return false;
            fs::create_directories(target, error);
            if (error || ::chmod(target.c_str(), mode | 0700) != 0) return false;
            break;
        case AE_IFREG:
            if (!writeEntryData(reader.get(), target, mode | 0600, total)) return false;
            break;
        case AE_IFLNK: {
            const char* to = archive_entry_symlink(entry);
            if (to == nullptr) return false;
            const fs::path link(to);
            if (!linkStaysInApplication(relative, link)) return false;
            fs::create_symlink(link, target, error);
            if (error) return false;
            break;
        }
        default:
            // Devices, fifos and sockets have no place in a release.
            return false;
        }
    }
}

} // namespace

std::string Failure::text() const
{
    switch (kind) {
    case Kind::notSigned: return "the update is not signed as Velmora is (" + detail + ")";
    case Kind::wrongVersion: return "the update holds version " + detail + ", not the one offered";
    case Kind::hashMismatch: return "the download did not match its published hash";
    case Kind::mountFailed: return "the update could not be opened";
    case Kind::missingBundle: return "the update did not contain Velmora";
    }
    return {};
}

std::optional<ReleaseInfo> readReleaseInfo(const fs::path& bundle)
{
    const nlohmann::json json = JsonReader::parseOrDiscarded(readSmallFile(bundle / "release.json", 65536));
    if (!json.is_object()) return std::nullopt;
    const auto identifier = json.find("identifier");
    const auto version = json.find("version");
    if (identifier == json.end() || version == json.end() || !identifier->is_string() || !version->is_string())
        return std::nullopt;
    return ReleaseInfo{identifier->get<std::string>(), version->get<std::string>()};
}

fs::path runningBundle()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return exe.parent_path().parent_path();
}

std::string runningVersion(const fs::path& bundle)
{
    const auto info = readReleaseInfo(bundle);
    return info ? info->version : "0.0.0";
}

std::optional<std::string> cannotReplaceReason(const fs::path& bundle)
{
    const std::string path = bundle.lexically_normal().string();
    const auto below = [&](std::string_view root) { return path.rfind(root, 0) == 0; };
    if (!readReleaseInfo(bundle) || below("/media/") || below("/run/media/") || below("/mnt/"))
        return "Velmora is running from a build or a removable disk. Install it, open it from there, and update again.";
    const fs::path parent = bundle.lexically_normal().parent_path();
    if (bundle.filename() == "Velmora" && ::access(parent.c_str(), W_OK) == 0) return std::nullopt;
    return "Velmora cannot replace itself where it is (" + parent.string() + "). Get the installer instead.";
}

std::optional<Failure> verifyRelease(const fs::path& newBundle, const fs::path& runningCopy, std::string_view offeredVersion)
{
    const auto running = readReleaseInfo(runningCopy);
    if (!running || running->identifier != kIdentifier)
        return Failure{Failure::Kind::notSigned, "this copy carries no identifier to compare with"};
    const auto found = readReleaseInfo(newBundle);
    if (found && found->identifier != running->identifier)
        return Failure{Failure::Kind::notSigned, "it is another application, " + found->identifier};
    const std::string version = found ? found->version : "unknown";
    if (version != offeredVersion) return Failure{Failure::Kind::wrongVersion, version};
    return std::nullopt;
}

std::string sha256Hex(const fs::path& file)
{
    // Only the regular file the updater saved is hashed: not a link, and not
    // a fifo that would keep the reader waiting.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), file.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::system_error(EINVAL, std::generic_category(), file.string());
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<std::uint8_t> block(kBlock);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            throw std::system_error(code, std::generic_category(), file.string());
        }
        if (got == 0) break;
        EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::uint8_t digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return hexString(digest, length);
}

void detachRecordedMounts(const fs::path& record, const fs::path& tempFolder, const UpdateLog& log)
{
    std::error_code ownError;
    const fs::path own = fs::canonical(tempFolder, ownError);
    for (const auto& line : recordLines(record)) {
        // The record may have been written by someone else: a line counts
        // only as what it really names, links and ".." resolved.
        const fs::path listed(line);
        std::error_code error;
        if (listed.is_absolute() && !fs::exists(fs::symlink_status(listed, error))) continue;
        const fs::path real = listed.is_absolute() ? fs::canonical(listed, error) : fs::path();
        const std::string name = real.filename().string();
        const bool ours = !ownError && !error && !real.empty() && real.parent_path() == own &&
                          name.size() > kUnpackPrefix.size() && name.rfind(kUnpackPrefix, 0) == 0 &&
                          fs::is_directory(fs::symlink_status(real, error)) && !error;
        if (!ours) {
            log.log("refused to remove " + escapedForLog(line) + ": not a folder this app unpacked an update into");
            continue;
        }
        fs::remove_all(real, error);
    }
    writeQuietly(record, "");
}

void recordMount(const fs::path& folder, const fs::path& record)
{
    auto lines = recordLines(record);
    if (std::find(lines.begin(), lines.end(), folder.string()) == lines.end()) lines.push_back(folder.string());
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    writeQuietly(record, text);
}

fs::path mountsListURL()
{
    const fs::path folder = velmoraDataFolder();
    // A folder that cannot be made shows when the list is written.
    std::string problem;
    ensurePrivateFolder(folder, problem);
    return folder / "update-mounts.txt";
}

bool unpackRelease(const fs::path& archivePath, const fs::path& folder, const fs::path& record, const UpdateLog& log)
{
    detachRecordedMounts(record, folder.parent_path(), log);
    std::error_code error;
    fs::remove_all(folder, error);
    // A folder that is not this user's alone (a link another user planted on
    // the way to it) is never unpacked into.
    std::string problem;
    if (!ensurePrivateFolder(folder, problem)) {
        log.log("refused to unpack into " + escapedForLog(folder.string()) + ": " + problem);
        return false;
    }
    recordMount(folder, record);
    return unpack(archivePath, folder);
}

int runTool(const std::string& tool, const std::vector<std::string>& arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace velmora::update

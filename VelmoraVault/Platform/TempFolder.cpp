#include "VelmoraVault/Platform/TempFolder.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

[[noreturn]] void fail(const PrivateFolderFailure& failure)
{
    throw std::filesystem::filesystem_error(failure.sentence(), failure.folder(), failure.code());
}

constexpr HeldTempKind kHeldKinds[] = {HeldTempKind::wordList};
// The characters mkstemp puts in place of "XXXXXX".
constexpr std::string_view kMadeName = "XXXXXX";

std::string_view prefixOf(HeldTempKind kind)
{
    switch (kind) {
    case HeldTempKind::wordList: return "velmora-words-";
    }
    return "velmora-held-";
}

bool isHeldName(std::string_view name)
{
    for (const HeldTempKind kind : kHeldKinds) {
        const std::string_view prefix = prefixOf(kind);
        if (name.size() != prefix.size() + kMadeName.size() || name.substr(0, prefix.size()) != prefix) continue;
        bool made = true;
        for (const char c : name.substr(prefix.size()))
            made = made && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (made) return true;
    }
    return false;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string_view prefixOf(HeldFolderKind kind)
{
    switch (kind) {
    case HeldFolderKind::markFiles: return "velmora-mark-files-";
    }
    return "velmora-held-";
}

constexpr HeldFolderKind kHeldFolderKinds[] = {HeldFolderKind::markFiles};

// The kind's name and a UUID's text (8-4-4-4-12 hexadecimal digits).
bool isHeldFolderName(std::string_view name)
{
    for (const HeldFolderKind kind : kHeldFolderKinds) {
        const std::string_view prefix = prefixOf(kind);
        if (name.size() != prefix.size() + 36 || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view unique = name.substr(prefix.size());
        bool made = true;
        for (std::size_t i = 0; i < unique.size(); ++i) {
            const char c = unique[i];
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            made = made && (hyphen ? c == '-' : std::isxdigit(static_cast<unsigned char>(c)) != 0);
        }
        if (made) return true;
    }
    return false;
}

// "tmp" in the cache folder, made when missing; refused when it or the
// "velmora" folder above it is a link or not this user's own.
std::filesystem::path cacheTempFolder()
{
    std::filesystem::path own;
    try {
        own = velmoraCacheFolder();
    } catch (const PrivateFolderFailure& failure) {
        fail(failure);
    }
    const std::filesystem::path folder = own / "tmp";
    // A link of this user's own is followed by makePrivateFolder; here any
    // link is refused, before anything is made or closed through it, as it
    // could send the files somewhere others can see.
    const auto refuseLinks = [&](bool mustExist) {
        for (const auto& level : {own, folder}) {
            struct stat info {};
            if (::lstat(level.c_str(), &info) != 0) {
                if (mustExist) fail(PrivateFolderFailure(PrivateFolderFailure::Kind::cannotMake, level, errno));
                continue;
            }
            if (S_ISLNK(info.st_mode)) fail(PrivateFolderFailure(PrivateFolderFailure::Kind::link, level));
            if (info.st_uid != ::geteuid()) fail(PrivateFolderFailure(PrivateFolderFailure::Kind::notOwn, level));
        }
    };
    refuseLinks(false);
    if (const auto failure = makePrivateFolder(folder)) fail(*failure);
    refuseLinks(true);
    return folder;
}

// Whether the folder open as `fd` is still the one named `path`.
bool stillNamed(int fd, const std::filesystem::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named);
}

// Removes the files of this user's own in the folder open as `folder`, then
// the folder, named `name` in the folder open as `parent`; nothing when a
// file there is another account's or is itself a folder, which stay, and so
// the folder with them.
bool removeHeldFolder(int parent, const char* name, int folder)
{
    const int listed = ::dup(folder);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view entry = item->d_name;
        if (entry == "." || entry == "..") continue;
        struct stat info {};
        if (::fstatat(folder, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)
            && info.st_uid == ::geteuid())
            ::unlinkat(folder, item->d_name, 0);
    }
    ::closedir(dir);
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Removes from `folder` the held folders that no live process holds, with
// their files. Returns how many went.
std::size_t sweepHeldFolders(const std::filesystem::path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    const int dirFd = ::dirfd(dir);
    std::size_t removed = 0;
    while (const dirent* item = ::readdir(dir)) {
        if (!isHeldFolderName(item->d_name)) continue;
        const int fd = ::openat(dirFd, item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // The lock is free only once the run that made the folder has gone;
        // a folder of another account's is never this program's.
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, item->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named)
            && removeHeldFolder(dirFd, item->d_name, fd))
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace

HeldTempFile::HeldTempFile(HeldTempKind kind, std::string_view bytes)
{
    const std::filesystem::path folder = userTempFolder();
    int error = EIO;
    for (int attempt = 0; attempt < 8 && m_fd < 0; ++attempt) {
        std::string name = (folder / (std::string(prefixOf(kind)) + std::string(kMadeName))).string();
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) throw std::system_error(errno, std::generic_category());
        // Locked before anything is in it. A sweep that took the file between
        // its making and the lock has removed its name: another one then.
        struct stat opened {};
        struct stat named {};
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        if (!locked) error = errno;
        const bool stillNamed = ::fstat(fd, &opened) == 0 && ::lstat(name.c_str(), &named) == 0
                                && sameFile(opened, named);
        if (locked && stillNamed) {
            m_fd = fd;
            m_path = name;
            break;
        }
        if (stillNamed) ::unlink(name.c_str());
        ::close(fd);
    }
    if (m_fd < 0) throw std::system_error(error, std::generic_category());
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t n = ::write(m_fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            ::unlink(m_path.c_str());
            ::close(m_fd);
            throw std::system_error(error, std::generic_category());
        }
        written += static_cast<std::size_t>(n);
    }
}

HeldTempFile::~HeldTempFile()
{
    // The name goes while the lock is still held, so a sweep never sees the
    // file free under it.
    ::unlink(m_path.c_str());
    ::close(m_fd);
}

HeldTempFolder::HeldTempFolder(HeldFolderKind kind, std::string_view unique)
{
    const std::string name = std::string(prefixOf(kind)) + std::string(unique);
    try {
        m_path = velmoraCacheFolder() / "tmp" / name;
    } catch (const PrivateFolderFailure&) {
        // No home folder: make() says so.
        m_path = name;
    }
}

HeldTempFolder::~HeldTempFolder()
{
    if (m_fd >= 0) ::close(m_fd);
}

void HeldTempFolder::make()
{
    if (cacheTempFolder() != m_path.parent_path())
        fail(PrivateFolderFailure(PrivateFolderFailure::Kind::cannotMake, m_path, ENOENT));
    if (m_fd >= 0 && stillNamed(m_fd, m_path)) return;
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (const auto failure = makePrivateFolder(m_path)) fail(*failure);
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            fail(error == ELOOP || error == ENOTDIR
                     ? PrivateFolderFailure(PrivateFolderFailure::Kind::link, m_path)
                     : PrivateFolderFailure(PrivateFolderFailure::Kind::cannotMake, m_path, error));
        }
        // A sweep that took the folder between its making and the lock has
        // removed it: it is made again.
        if (::flock(fd, LOCK_EX) == 0 && stillNamed(fd, m_path)) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
    fail(PrivateFolderFailure(PrivateFolderFailure::Kind::cannotMake, m_path, EAGAIN));
}

bool HeldTempFolder::remove() noexcept
{
    if (m_fd < 0) return false;
    // The folder goes while the lock is still held, so a sweep never finds
    // it free with files in it.
    bool removed = false;
    if (stillNamed(m_fd, m_path)) {
        const int parent = ::open(m_path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0) {
            removed = removeHeldFolder(parent, m_path.filename().c_str(), m_fd);
            ::close(parent);
        }
    }
    ::close(std::exchange(m_fd, -1));
    return removed;
}

std::size_t sweepTempFolders() noexcept
{
    std::size_t removed = 0;
    try {
        for (const std::filesystem::path& folder : velmoraRuntimeFolders()) {
            struct stat info {};
            if (::lstat(folder.c_str(), &info) != 0 || makePrivateFolder(folder)) continue;
            removed += AtomicFile::sweep(folder, isHeldName);
        }
    } catch (...) {
    }
    try {
        const std::filesystem::path cache = velmoraCacheFolder() / "tmp";
        struct stat info {};
        if (::lstat(cache.c_str(), &info) == 0) {
            // Checked as it is whenever it is used: no link, this user's own.
            const std::filesystem::path folder = cacheTempFolder();
            removed += AtomicFile::sweep(folder) + sweepHeldFolders(folder);
        }
    } catch (...) {
    }
    return removed;
}

std::filesystem::path userTempFolder()
{
    try {
        const std::filesystem::path folder = velmoraRuntimeFolder();
        if (const auto failure = makePrivateFolder(folder)) fail(*failure);
        return folder;
    } catch (const PrivateFolderFailure& failure) {
        fail(failure);
    }
}

std::filesystem::path userCacheTempFolder()
{
    const std::filesystem::path folder = cacheTempFolder();
    // Records and signed copies are written here atomically; a write killed
    // before it finished leaves its temporary copy, which goes when the
    // folder is next reached.
    AtomicFile::sweep(folder);
    return folder;
}

} // namespace velmora

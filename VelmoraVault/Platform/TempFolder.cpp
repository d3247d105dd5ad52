#include "VelmoraVault/Platform/TempFolder.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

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

std::size_t sweepUserTempFolder() noexcept
{
    try {
        const std::filesystem::path folder = velmoraRuntimeFolder();
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || makePrivateFolder(folder)) return 0;
        return AtomicFile::sweep(folder, isHeldName);
    } catch (...) {
        return 0;
    }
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
    // Records and signed copies are written here atomically; a write killed
    // before it finished leaves its temporary copy, which goes when the
    // folder is next reached.
    AtomicFile::sweep(folder);
    return folder;
}

} // namespace velmora

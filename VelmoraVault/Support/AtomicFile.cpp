#include "VelmoraVault/Support/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

thread_local const AtomicFile::InjectedFailure* t_injected = nullptr;

// Whether a test asked this step to fail; sets errno to the asked code.
bool injected(AtomicFile::Step step)
{
    if (t_injected != nullptr && t_injected->step() == step) {
        errno = t_injected->code();
        return true;
    }
    return false;
}

// The sentence reaches the person, so it says why in this app's words where
// the reason is one a person can act on; the step and the system's text of
// the error stay with the failure's step() and code() for the log.
std::string sentenceFor(int code, const std::filesystem::path& target)
{
    const std::string lead = "Could not save \"" + target.filename().string() + "\"";
    switch (code) {
    case ENOSPC:
    case EDQUOT: return lead + " because the disk is full.";
    case EACCES:
    case EPERM: return lead + " because this app may not write there.";
    case EROFS: return lead + " because the disk can only be read.";
    case ENOENT:
    case ENOTDIR: return lead + " because its folder is missing.";
    default: return lead + ".";
    }
}

std::string uniqueSuffix()
{
    static std::atomic<std::uint64_t> counter{0};
    static const std::uint64_t seed = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    const std::uint64_t value = seed ^ (static_cast<std::uint64_t>(::getpid()) << 40)
                                ^ counter.fetch_add(1, std::memory_order_relaxed);
    static const char digits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (int i = 0; i < 16; ++i) {
        text[static_cast<std::size_t>(i)] = digits[(value >> (60 - 4 * i)) & 0xF];
    }
    return text;
}

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kSuffixDigits = 16;

bool isTemporaryName(std::string_view name)
{
    if (name.size() < 1 + kTempMark.size() + kSuffixDigits + 1 || name.front() != '.') return false;
    const std::string_view suffix = name.substr(name.size() - kSuffixDigits);
    const std::string_view mark = name.substr(name.size() - kSuffixDigits - kTempMark.size(), kTempMark.size());
    return mark == kTempMark && suffix.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

static void flushFolderOf(const std::filesystem::path& folder, const std::filesystem::path& target);

std::string_view stepName(AtomicFile::Step step)
{
    switch (step) {
    case AtomicFile::Step::create: return "create";
    case AtomicFile::Step::write: return "write";
    case AtomicFile::Step::flush: return "flush";
    case AtomicFile::Step::close: return "close";
    case AtomicFile::Step::rename: return "rename";
    case AtomicFile::Step::flushFolder: return "flush folder";
    }
    return "unknown";
}

AtomicFile::Failure::Failure(Step step, int code, const std::filesystem::path& target)
    : Error(sentenceFor(code, target)), m_step(step), m_code(code)
{
}

AtomicFile::InjectedFailure::InjectedFailure(Step step, int code)
    : m_step(step), m_code(code), m_previous(t_injected)
{
    t_injected = this;
}

AtomicFile::InjectedFailure::~InjectedFailure()
{
    t_injected = m_previous;
}

void AtomicFile::write(const std::filesystem::path& target, const std::uint8_t* data, std::size_t size)
{
    put(target, data, size, true);
}

void AtomicFile::create(const std::filesystem::path& target, std::string_view text)
{
    put(target, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
}

void AtomicFile::put(const std::filesystem::path& target, const std::uint8_t* data, std::size_t size, bool replace)
{
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) {
        folder = ".";
    }

    // A file that is being replaced keeps its permissions; a new one is
    // readable and writable by its owner only.
    mode_t mode = 0600;
    struct stat existing {};
    const bool replacing = replace && ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing) {
        mode = existing.st_mode & 07777;
    }

    std::filesystem::path temp;
    int fd = -1;
    // A second descriptor of the same open file holds the lock that tells a
    // sweep this write is alive, until the temporary name is gone.
    int lock = -1;
    for (int attempt = 0; attempt < 32 && lock < 0; ++attempt) {
        temp = folder / ("." + target.filename().string() + std::string(kTempMark) + uniqueSuffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) {
                break;
            }
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &opened) == 0 && ::stat(temp.c_str(), &named) == 0
            && sameFile(opened, named)) {
            lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (lock >= 0) {
                break;
            }
        }
        // A sweep took the name between its creation and the lock (or the
        // lock could not be had): start again under a new name.
        const int code = errno;
        ::close(fd);
        fd = -1;
        if (::stat(temp.c_str(), &named) == 0 && sameFile(opened, named)) {
            ::unlink(temp.c_str());
        }
        errno = code;
    }
    if (fd < 0 || lock < 0) {
        throw Failure(Step::create, errno == 0 ? EIO : errno, target);
    }

    // From here on the temporary file exists and must go again on failure.
    auto fail = [&](Step step, int code, bool open) {
        if (open) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        ::close(lock);
        throw Failure(step, code, target);
    };

    if (injected(Step::create) || (mode != 0600 && ::fchmod(fd, mode) != 0)) {
        fail(Step::create, errno, true);
    }

    std::size_t written = 0;
    bool tornOnce = false;
    while (written < size) {
        std::size_t chunk = size - written;
        ssize_t n;
        if (t_injected != nullptr && t_injected->step() == Step::write && (tornOnce || size < 2)) {
            errno = t_injected->code();
            n = -1;
        } else {
            if (t_injected != nullptr && t_injected->step() == Step::write) {
                chunk = size / 2;
                tornOnce = true;
            }
            n = ::write(fd, data + written, chunk);
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail(Step::write, errno, true);
        }
        if (n == 0) {
            fail(Step::write, EIO, true);
        }
        written += static_cast<std::size_t>(n);
    }
    if (size == 0 && injected(Step::write)) {
        fail(Step::write, errno, true);
    }

    if (injected(Step::flush) || ::fsync(fd) != 0) {
        fail(Step::flush, errno, true);
    }
    if (injected(Step::close)) {
        const int code = errno;
        ::close(fd);
        fail(Step::close, code, false);
    }
    if (::close(fd) != 0) {
        fail(Step::close, errno, false);
    }
    if (replace) {
        if (injected(Step::rename) || ::rename(temp.c_str(), target.c_str()) != 0) {
            fail(Step::rename, errno, false);
        }
        ::close(lock);
    } else {
        // A hard link never replaces an existing name; the temporary name
        // goes once the target's is in place.
        if (injected(Step::rename) || ::link(temp.c_str(), target.c_str()) != 0) {
            fail(Step::rename, errno, false);
        }
        ::unlink(temp.c_str());
        ::close(lock);
    }

    // The new bytes are in place; make their name durable.
    flushFolderOf(folder, target);
}

void AtomicFile::move(const std::filesystem::path& from, const std::filesystem::path& target)
{
    if (injected(Step::rename) || ::rename(from.c_str(), target.c_str()) != 0) {
        throw Failure(Step::rename, errno, target);
    }
    std::filesystem::path folder = target.parent_path();
    flushFolderOf(folder.empty() ? std::filesystem::path(".") : folder, target);
}

void AtomicFile::moveAside(const std::filesystem::path& from, const std::filesystem::path& target)
{
    if (injected(Step::rename)) {
        throw Failure(Step::rename, errno, target);
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        // A file system that cannot rename without replacing: a new link
        // never replaces a name either.
        if (errno != EINVAL || ::link(from.c_str(), target.c_str()) != 0) {
            throw Failure(Step::rename, errno, target);
        }
        ::unlink(from.c_str());
    }
    std::filesystem::path folder = target.parent_path();
    flushFolderOf(folder.empty() ? std::filesystem::path(".") : folder, target);
}

std::size_t AtomicFile::sweep(const std::filesystem::path& folder) noexcept
{
    return sweep(folder, [](std::string_view) { return false; });
}

std::size_t AtomicFile::sweep(const std::filesystem::path& folder,
                              const std::function<bool(std::string_view name)>& leftover) noexcept
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return 0;
    }
    const int dirFd = ::dirfd(dir);
    std::size_t removed = 0;
    while (const dirent* item = ::readdir(dir)) {
        if (!isTemporaryName(item->d_name) && !leftover(item->d_name)) {
            continue;
        }
        const int fd = ::openat(dirFd, item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // The lock is free only when no write holds the file any more. A file
        // of another account's is never this program's, whatever its name
        // (only the superuser could have put it in a folder of the person's).
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, item->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named)
            && ::unlinkat(dirFd, item->d_name, 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

static void flushFolderOf(const std::filesystem::path& folder, const std::filesystem::path& target)
{
    if (injected(AtomicFile::Step::flushFolder)) {
        throw AtomicFile::Failure(AtomicFile::Step::flushFolder, errno, target);
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        throw AtomicFile::Failure(AtomicFile::Step::flushFolder, errno, target);
    }
    if (::fsync(dir) != 0) {
        const int code = errno;
        ::close(dir);
        throw AtomicFile::Failure(AtomicFile::Step::flushFolder, code, target);
    }
    ::close(dir);
}

} // namespace velmora

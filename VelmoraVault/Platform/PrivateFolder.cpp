#include "VelmoraVault/Platform/PrivateFolder.h"

#include "VelmoraVault/Support/StoreFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// An account entry larger than this is not one.
constexpr std::size_t kLargestAccountEntry = 1 << 20;

std::string nameOf(const std::filesystem::path& path)
{
    return "\"" + (path.filename().empty() ? path.string() : path.filename().string()) + "\"";
}


std::string sentenceFor(PrivateFolderFailure::Kind kind, const std::filesystem::path& folder, int error)
{
    using Kind = PrivateFolderFailure::Kind;
    switch (kind) {
    case Kind::noHome: return "This account has no home folder, so Velmora has nowhere to keep your files.";
    case Kind::cannotMake: return withReason("The folder " + nameOf(folder) + " could not be made.", error);
    case Kind::notAFolder: return "The folder " + nameOf(folder) + " could not be made: something else has its name.";
    case Kind::foreignLink: return "The folder " + nameOf(folder) + " is a link that another user made.";
    case Kind::link: return "The folder " + nameOf(folder) + " is a link to somewhere else.";
    case Kind::notOwn: return "The folder " + nameOf(folder) + " is not this user's own.";
    case Kind::openToOthers: return "The folder " + nameOf(folder) + " is open to other users.";
    }
    return "The folder " + nameOf(folder) + " could not be made.";
}

int defaultCode(PrivateFolderFailure::Kind kind, int error)
{
    if (error != 0) return error;
    using Kind = PrivateFolderFailure::Kind;
    switch (kind) {
    case Kind::noHome: return ENOENT;
    case Kind::notAFolder: return ENOTDIR;
    case Kind::foreignLink:
    case Kind::link:
    case Kind::notOwn: return EPERM;
    case Kind::openToOthers:
    case Kind::cannotMake: return EACCES;
    }
    return EACCES;
}

std::optional<std::filesystem::path> homeFromAccounts()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = suggested > 0 ? static_cast<std::size_t>(suggested) : 4096;
    for (;;) {
        std::vector<char> buffer(size);
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && size < kLargestAccountEntry) {
            size *= 2;
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
            return std::nullopt;
        }
        return std::filesystem::path(found->pw_dir);
    }
}

std::filesystem::path xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && *value == '/') {
        return std::filesystem::path(value) / "velmora";
    }
    const std::optional<std::filesystem::path> home = homeFolder();
    if (!home) throw PrivateFolderFailure(PrivateFolderFailure::Kind::noHome, {});
    return *home / fallback / "velmora";
}

// The names of a path's parts below its root ("/" and "." left out).
std::vector<std::string> partsOf(const std::filesystem::path& path)
{
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (part.empty() || part == "/" || part == ".") continue;
        parts.push_back(part.string());
    }
    return parts;
}

bool startsWith(const std::vector<std::string>& parts, const std::vector<std::string>& prefix)
{
    if (prefix.size() > parts.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (parts[i] != prefix[i]) return false;
    }
    return true;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Changes the mode of exactly the folder `fd` holds (opened as a path only),
// whatever has since been put at its name.
bool closeToOthers(int fd)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::chmod(self.c_str(), 0700) == 0;
}

} // namespace

std::string withReason(const std::string& sentence, int error)
{
    switch (error) {
    case EACCES:
    case EPERM: return sentence + " This user may not make it there.";
    case ENOSPC:
    case EDQUOT: return sentence + " The disk is full.";
    case EROFS: return sentence + " The disk can only be read.";
    default: return sentence;
    }
}

PrivateFolderFailure::PrivateFolderFailure(Kind kind, std::filesystem::path folder, int error)
    : Error(sentenceFor(kind, folder, error)), m_kind(kind), m_folder(std::move(folder)),
      m_code(defaultCode(kind, error), std::generic_category())
{
}

std::optional<std::filesystem::path> homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
        return std::filesystem::path(home);
    }
    return homeFromAccounts();
}

std::filesystem::path velmoraDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path velmoraConfigFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path velmoraCacheFolder()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

namespace {

// A session's runtime folder is used only when it is this user's own and
// nobody else may make names in it: after su the variable still names the
// other account's folder, and in a folder others can write "velmora" could
// be taken first.
bool isOwnRuntimeFolder(const std::filesystem::path& runtime)
{
    struct stat info {};
    return runtime.is_absolute() && ::stat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0;
}

// Where the login manager makes each user's runtime folder.
std::filesystem::path loginRuntimeRoot = "/run/user";

} // namespace

std::filesystem::path velmoraRuntimeFolder()
{
    // Anything but a runtime folder of this user's own is as if the session
    // named none.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && isOwnRuntimeFolder(runtime)) return std::filesystem::path(runtime) / "velmora";
    return velmoraDataFolder() / "tmp";
}

std::vector<std::filesystem::path> velmoraRuntimeFolders()
{
    std::vector<std::filesystem::path> folders{velmoraDataFolder() / "tmp"};
    const auto add = [&folders](const std::filesystem::path& folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    };
    add(velmoraRuntimeFolder());
    const std::filesystem::path login = loginRuntimeRoot / std::to_string(::geteuid());
    if (isOwnRuntimeFolder(login)) add(login / "velmora");
    return folders;
}

LoginRuntimeRoot::LoginRuntimeRoot(std::filesystem::path root) : m_previous(std::exchange(loginRuntimeRoot, std::move(root)))
{
}

LoginRuntimeRoot::~LoginRuntimeRoot()
{
    loginRuntimeRoot = std::move(m_previous);
}

std::optional<PrivateFolderFailure> applicationFoldersFailure()
{
    std::vector<std::filesystem::path> folders;
    try {
        folders = {velmoraDataFolder(), velmoraConfigFolder(), velmoraCacheFolder(), velmoraRuntimeFolder()};
    } catch (const PrivateFolderFailure& failure) {
        return failure;
    }
    // A home folder that is named but not there (never made, or gone) is no
    // home: making the folders would make one at that name.
    const std::optional<std::filesystem::path> home = homeFolder();
    if (!home) return std::nullopt;
    const std::vector<std::string> homeParts = partsOf(home->lexically_normal());
    bool needed = false;
    for (const std::filesystem::path& folder : folders) {
        needed = needed || startsWith(partsOf(folder.lexically_normal()), homeParts);
    }
    struct stat info {};
    if (needed && (::stat(home->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        return PrivateFolderFailure(PrivateFolderFailure::Kind::noHome, {});
    }
    return std::nullopt;
}

std::optional<PrivateFolderFailure> makePrivateFolder(const std::filesystem::path& folder)
{
    using Kind = PrivateFolderFailure::Kind;
    const std::filesystem::path normal = folder.lexically_normal();
    const std::vector<std::string> parts = partsOf(normal);

    // The levels to hold to their owner: from the application folder the
    // target lies in down to the target, or the target alone when it lies in
    // none of them (a folder a caller named). A folder that cannot be named
    // (no home) holds nothing.
    std::size_t firstOwn = parts.empty() ? 0 : parts.size() - 1;
    for (const auto& root : {velmoraDataFolder, velmoraConfigFolder, velmoraCacheFolder, velmoraRuntimeFolder}) {
        std::vector<std::string> rootParts;
        try {
            rootParts = partsOf(root().lexically_normal());
        } catch (const PrivateFolderFailure&) {
            continue;
        }
        if (!rootParts.empty() && normal.is_absolute() && startsWith(parts, rootParts)) {
            firstOwn = rootParts.size() - 1;
            break;
        }
    }

    // Walk down one level at a time from a folder already held open, so that
    // each name is judged as it is now and not as it was when a whole path
    // was looked up.
    std::filesystem::path level = normal.is_absolute() ? normal.root_path() : std::filesystem::path(".");
    Descriptor current(::open(level.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0) return PrivateFolderFailure(Kind::cannotMake, level, errno);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        level /= name;
        const bool own = i >= firstOwn;
        // Every folder made here is made for the owner alone, whatever the
        // umask.
        bool made = false;
        if (name != "..") {
            if (::mkdirat(current.get(), name.c_str(), 0700) == 0) {
                made = true;
            } else if (errno != EEXIST) {
                return PrivateFolderFailure(errno == ENOTDIR ? Kind::notAFolder : Kind::cannotMake, level, errno);
            }
        }
        struct stat info {};
        if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return PrivateFolderFailure(Kind::cannotMake, level, errno);
        }
        int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        if (S_ISLNK(info.st_mode)) {
            // Above the application's folder a link is the person's own
            // arrangement (a home on another disk); within it only a link of
            // this user's is followed.
            if (own && info.st_uid != ::geteuid()) return PrivateFolderFailure(Kind::foreignLink, level);
        } else {
            flags |= O_NOFOLLOW;
        }
        Descriptor next(::openat(current.get(), name.c_str(), flags));
        if (next.get() < 0) {
            const int error = errno;
            if (error == ELOOP) return PrivateFolderFailure(Kind::foreignLink, level);
            return PrivateFolderFailure(error == ENOTDIR ? Kind::notAFolder : Kind::cannotMake, level, error);
        }
        if (::fstat(next.get(), &info) != 0) return PrivateFolderFailure(Kind::cannotMake, level, errno);
        if (!S_ISDIR(info.st_mode)) return PrivateFolderFailure(Kind::notAFolder, level);
        if (own || made) {
            // A folder of this user's, and nobody else's to list, or to
            // rename or replace in.
            if (info.st_uid != ::geteuid()) return PrivateFolderFailure(Kind::notOwn, level);
            if ((info.st_mode & 0777) != 0700 && (made || (info.st_mode & 0077) != 0)) {
                if (!closeToOthers(next.get()) || ::fstat(next.get(), &info) != 0 || (info.st_mode & 0077) != 0) {
                    return PrivateFolderFailure(Kind::openToOthers, level);
                }
            }
        }
        current = std::move(next);
    }
    return std::nullopt;
}

bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& problem, std::error_code* code)
{
    const std::optional<PrivateFolderFailure> failure = makePrivateFolder(folder);
    if (!failure) return true;
    problem = failure->sentence();
    if (code != nullptr) *code = failure->code();
    return false;
}

std::filesystem::path privateFolder(const std::filesystem::path& folder)
{
    if (const std::optional<PrivateFolderFailure> failure = makePrivateFolder(folder)) {
        throw std::filesystem::filesystem_error(failure->sentence(), folder, failure->code());
    }
    return folder;
}

int openLockFile(const std::filesystem::path& file, std::string* why)
{
    const auto fail = [why](std::string sentence) {
        if (why != nullptr) *why = std::move(sentence);
        return -1;
    };
    // A link at the name is judged as the stores judge one at their files.
    std::filesystem::path reached;
    try {
        reached = StoreFile::target(file);
    } catch (const StoreFile::LinkRefused& refused) {
        return fail(refused.sentence());
    }
    // What a link of the person's own leads to is there already; nothing is
    // made where it led once it has gone.
    const int create = reached == file ? O_CREAT : 0;
    const int fd = ::open(reached.c_str(), O_RDONLY | create | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    const std::string cannot = "The file \"" + file.filename().string() + "\" could not be opened.";
    if (fd < 0) {
        // A file this user may not read is another user's, which the
        // sentence alone says.
        const int error = errno;
        return fail(error == EACCES || error == EPERM ? cannot : withReason(cannot, error));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()
        || ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0)) {
        ::close(fd);
        return fail(cannot);
    }
    return fd;
}

void makeNewFilesPrivate()
{
    ::umask(077);
}

} // namespace velmora

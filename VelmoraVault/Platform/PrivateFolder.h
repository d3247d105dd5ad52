#pragma once

#include "VelmoraVault/Support/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace velmora {

// Why a folder of the program's own could not be had. The sentence names the
// folder by its last part only.
class PrivateFolderFailure : public Error {
public:
    enum class Kind {
        noHome,       // no home folder, and the environment names no other
        cannotMake,   // a folder could not be made or opened
        notAFolder,   // something else has the folder's name
        foreignLink,  // a link another user made (never followed)
        link,         // a link where the caller follows none
        notOwn,       // a folder of another user's
        openToOthers, // still open to others after closing it was tried
    };

    PrivateFolderFailure(Kind kind, std::filesystem::path folder, int error = 0);

    Kind kind() const noexcept { return m_kind; }
    const std::filesystem::path& folder() const noexcept { return m_folder; }
    // The error of the failed call: EPERM for a folder or link of another
    // user's, EACCES for one left open, ENOENT when there is no home folder.
    std::error_code code() const noexcept { return m_code; }

private:
    Kind m_kind;
    std::filesystem::path m_folder;
    std::error_code m_code;
};

// This user's home folder: $HOME when it names an absolute path, otherwise the
// one the account database holds for this user. Nothing when neither has one:
// the shared temporary folder is never used in its place.
std::optional<std::filesystem::path> homeFolder();

// The application's own folders. Each is "velmora" under the folder the
// environment names, with the usual fall-backs under the home folder:
//   data     $XDG_DATA_HOME/velmora   (~/.local/share/velmora)
//   config   $XDG_CONFIG_HOME/velmora (~/.config/velmora)
//   cache    $XDG_CACHE_HOME/velmora  (~/.cache/velmora)
//   runtime  $XDG_RUNTIME_DIR/velmora when that variable names a folder of
//            this user's own that nobody else may write in, otherwise "tmp"
//            in the data folder: a name in a folder that others can write
//            (the shared /tmp) could be taken first, and after su the
//            variable still names the other account's folder.
// The environment is read at every call. Each throws PrivateFolderFailure
// (noHome) when it needs the home folder and there is none.
std::filesystem::path velmoraDataFolder();
std::filesystem::path velmoraConfigFolder();
std::filesystem::path velmoraCacheFolder();
std::filesystem::path velmoraRuntimeFolder();

// Every folder that the runtime rule above picks in one environment or
// another: "tmp" in the data folder, the one it picks now, and "velmora" in
// the runtime folder that the login manager makes for this user
// (/run/user/<uid>) when that is this user's own and closed to others. A run
// started from another session may have left its files in any of them.
std::vector<std::filesystem::path> velmoraRuntimeFolders();

// For tests: while an instance lives, the login manager's runtime folders
// are looked for in `root` rather than in /run/user.
class LoginRuntimeRoot {
public:
    explicit LoginRuntimeRoot(std::filesystem::path root);
    ~LoginRuntimeRoot();
    LoginRuntimeRoot(const LoginRuntimeRoot&) = delete;
    LoginRuntimeRoot& operator=(const LoginRuntimeRoot&) = delete;

private:
    std::filesystem::path m_previous;
};

// The failure that names none of the four folders above can be had, or
// nothing when all four can: checked once at start, so that the program stops
// with a sentence rather than keeping the person's files anywhere else. A
// home folder that one of them lies in but that is not there counts as none
// (noHome).
std::optional<PrivateFolderFailure> applicationFoldersFailure();

// The one way the program makes a folder of its own. Every missing folder on
// the way is made for the owner alone (mode 0700) whatever the umask. The
// folder itself, and every folder between it and the application folder it
// lies in (one of the four above), is then limited to its owner, so that a
// folder left open by an earlier run or another program is closed again:
// nobody else may list it, or rename or replace what is in it. Folders above
// the application's own (the user's home, the shared temporary folder) are
// never changed. Each of those levels is judged as it is, without following
// a link: a link that another user made is refused and nothing it leads to
// is touched; a link of this user's own is judged by the folder it leads to.
// Nothing when the folder is there and private, else the failure.
std::optional<PrivateFolderFailure> makePrivateFolder(const std::filesystem::path& folder);

// As makePrivateFolder: false with the failure's sentence in `problem`, and
// its code in `code` when given.
bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& problem,
                         std::error_code* code = nullptr);

// As makePrivateFolder, throwing std::filesystem::filesystem_error with the
// sentence instead; returns the folder.
std::filesystem::path privateFolder(const std::filesystem::path& folder);

// Opens the lock file `file` (made for its owner alone when missing) for
// flock, which needs no more than reading, so a lock file the person made
// read-only still serves. A link at its name follows the rule of the stores'
// files (StoreFile): one of the person's own that leads to a regular file of
// theirs is used through, any other is refused and left as it is. Nothing at
// it is waited on (a fifo); only a regular file of this user's is taken, and
// one left open to others is closed to them. The descriptor, or -1 with the
// sentence for the person in `why` when given.
int openLockFile(const std::filesystem::path& file, std::string* why = nullptr);

// `sentence` (that a file or folder of the program's own could not be made,
// written or opened) followed by why, when `error` is a reason the person
// can act on ("The disk is full."); `sentence` alone for any other.
std::string withReason(const std::string& sentence, int error);

// Makes every file and folder this process creates from now on its owner's
// alone (umask 077), whoever creates it: the libraries the application loads
// (the toolkit's settings of the file dialog, the media framework's cache)
// create theirs with the modes they choose, which a loose umask would leave
// open to others. Called first thing at start, before any of them runs.
void makeNewFilesPrivate();

} // namespace velmora

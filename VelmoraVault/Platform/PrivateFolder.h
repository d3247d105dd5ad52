#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora {

// The application's own folders. Each is "velmora" under the folder the
// environment names, with the usual fall-backs under the home folder:
//   data     $XDG_DATA_HOME/velmora   (~/.local/share/velmora)
//   config   $XDG_CONFIG_HOME/velmora (~/.config/velmora)
//   cache    $XDG_CACHE_HOME/velmora  (~/.cache/velmora)
//   runtime  $XDG_RUNTIME_DIR/velmora (without that variable: a folder named
//            after this user in the system's temporary folder)
// The environment is read at every call.
std::filesystem::path velmoraDataFolder();
std::filesystem::path velmoraConfigFolder();
std::filesystem::path velmoraCacheFolder();
std::filesystem::path velmoraRuntimeFolder();

// The one way the program makes a folder of its own. Every missing folder on
// the way is made for the owner alone (mode 0700) whatever the umask. The
// folder itself, and every folder between it and the application folder it
// lies in (one of the four above), is then limited to its owner, so that a
// folder left open by an earlier run or another program is closed again:
// nobody else may list it, or rename or replace what is in it. Folders above
// the application's own (the user's home, the shared temporary folder) are
// never changed. False with a sentence in `problem` when a folder cannot be
// made, is not a folder of this user's own, or stays open to others. A link
// is judged by the folder it leads to. `code`, when given, receives the
// error of the failed call (EPERM for a folder of another user's).
bool ensurePrivateFolder(const std::filesystem::path& folder, std::string& problem,
                         std::error_code* code = nullptr);

// As ensurePrivateFolder, throwing std::filesystem::filesystem_error with the
// sentence instead; returns the folder.
std::filesystem::path privateFolder(const std::filesystem::path& folder);

} // namespace velmora

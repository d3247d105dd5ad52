#pragma once

#include <filesystem>

namespace velmora {

// This user's own folder for temporary files that must outlive a relaunch:
// the application's runtime folder (velmoraRuntimeFolder: under
// $XDG_RUNTIME_DIR when that names a folder of this user's own, otherwise
// "tmp" in the data folder). It is created when missing and always left with mode 0700,
// so other users cannot read or plant files in it; it is never the shared
// /tmp. Throws std::filesystem::filesystem_error with the sentence when it
// cannot be made.
std::filesystem::path userTempFolder();

// This user's folder for files made to be shared or handed on and then
// thrown away (a signed page, a record to send): "tmp" in the cache folder
// (velmoraCacheFolder: $XDG_CACHE_HOME/velmora or ~/.cache/velmora), made
// when missing with mode 0700. The shared /tmp would let another user read
// them or plant a link under a predictable name, so the folder is refused
// when it, or the "velmora" folder above it, is a symbolic link or not this
// user's own. Throws std::filesystem::filesystem_error.
std::filesystem::path userCacheTempFolder();

} // namespace velmora

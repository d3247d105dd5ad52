#pragma once

#include <filesystem>

namespace velmora {

// This user's own folder for temporary files that must outlive a relaunch:
// "$XDG_RUNTIME_DIR/velmora" when that variable names an existing folder,
// otherwise "tmp" in the data folder ($XDG_DATA_HOME/velmora, or
// ~/.local/share/velmora). It is created when missing and always left with
// mode 0700, so other users cannot read or plant files in it; it is never
// the shared /tmp. Throws std::filesystem::filesystem_error when it cannot
// be made.
std::filesystem::path userTempFolder();

// This user's folder for files made to be shared or handed on and then
// thrown away (a signed page, a record to send): "$XDG_CACHE_HOME/velmora/tmp"
// (~/.cache/velmora/tmp when the variable is unset or not absolute), made
// when missing with mode 0700. The shared /tmp would let another user read
// them or plant a link under a predictable name, so the folder is refused
// when it, or the "velmora" folder above it, is a symbolic link or not this
// user's own. Throws std::filesystem::filesystem_error.
std::filesystem::path userCacheTempFolder();

} // namespace velmora

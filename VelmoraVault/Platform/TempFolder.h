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

} // namespace velmora

#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velmora {

// A store closes the folders it already has when it opens, not only when it
// next writes to one: a folder left open to others by an earlier run, another
// program or a loose umask would otherwise stay open for as long as the
// store is only read. Each folder in `folders` that exists is held to its
// owner as ensurePrivateFolder holds it; one that is not there is not made.
// False with the sentence of the first that fails in `problem` (and its error
// in `code`); the others are still closed.
bool closeFoldersThatExist(const std::vector<std::filesystem::path>& folders, std::string& problem,
                           std::error_code* code = nullptr);

// The same for every folder the program keeps (data, config, cache and
// runtime) and every folder within them, at start, before any store is
// opened: stores that are opened only later (the scan log, temporary files)
// would leave theirs open until then. Links are never followed. Returns how
// many folders could not be closed; never throws.
std::size_t closeApplicationFolders() noexcept;

} // namespace velmora

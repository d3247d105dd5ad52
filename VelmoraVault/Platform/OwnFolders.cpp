/*
 * Holds folders that already exist to their owner through ensurePrivateFolder, either from a given
 * list or by walking the program's four root folders. Neither way stops at a folder that fails,
 * and neither creates a folder that is absent.
 */
#include "VelmoraVault/Platform/OwnFolders.h"

#include "VelmoraVault/Platform/PrivateFolder.h"

#include <array>

#include <sys/stat.h>

namespace velmora {

namespace {

// Deep enough for every folder the program makes (vault/items, scan-log
// entries); a deeper tree is not one it made.
constexpr int kDeepest = 4;
constexpr std::size_t kMostFolders = 10000;

// lstat looks at the name itself, so a link counts as present even when its target is gone.
bool present(const std::filesystem::path& folder)
{
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0;
}

} // namespace

bool closeFoldersThatExist(const std::vector<std::filesystem::path>& folders, std::string& problem,
                           std::error_code* code)
{
    bool closed = true;
    for (const std::filesystem::path& folder : folders) {
        if (!present(folder)) continue;
        std::string why;
        std::error_code error;
        // Only the first failure fills problem and code; later folders are still closed but do not
        // overwrite the report.
        if (!ensurePrivateFolder(folder, why, &error) && closed) {
            closed = false;
            problem = why;
            if (code != nullptr) *code = error;
        }
    }
    return closed;
}

std::size_t closeApplicationFolders() noexcept
{
    std::size_t failed = 0;
    try {
        std::vector<std::filesystem::path> folders;
        const std::array<std::filesystem::path, 4> roots{velmoraDataFolder(), velmoraConfigFolder(),
                                                         velmoraCacheFolder(), velmoraRuntimeFolder()};
        for (const std::filesystem::path& root : roots) {
            struct stat info {};
            // A root that is absent or is itself a link is passed over and not counted as a
            // failure.
            if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
            folders.push_back(root);
            std::error_code error;
            std::filesystem::recursive_directory_iterator it(root, error);
            for (const std::filesystem::recursive_directory_iterator end; !error && it != end && folders.size() < kMostFolders;
                 it.increment(error)) {
                // symlink_status: a link is neither followed nor listed.
                std::error_code typeError;
                if (!it->is_directory(typeError) || it->is_symlink(typeError)) continue;
                // Direct children of a root have depth 0, so folders at depths 0 to 3 are listed
                // and those at depth 3 are not entered.
                if (it.depth() + 1 >= kDeepest) it.disable_recursion_pending();
                folders.push_back(it->path());
            }
        }
        for (const std::filesystem::path& folder : folders) {
            std::string problem;
            if (!ensurePrivateFolder(folder, problem)) ++failed;
        }
    } catch (...) {
        // An exception, such as one from running out of memory, adds one to the count, since
        // nothing may leave a noexcept function.
        ++failed;
    }
    return failed;
}

} // namespace velmora

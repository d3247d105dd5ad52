#include "VelmoraVault/Platform/TempFolder.h"

#include "VelmoraVault/Platform/PrivateFolder.h"
#include "VelmoraVault/Support/AtomicFile.h"

#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

[[noreturn]] void fail(const PrivateFolderFailure& failure)
{
    throw std::filesystem::filesystem_error(failure.sentence(), failure.folder(), failure.code());
}

} // namespace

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

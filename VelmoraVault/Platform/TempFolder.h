#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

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

// What a held temporary file (below) holds; each kind has a name of its own.
enum class HeldTempKind {
    wordList, // "velmora-words-": the words a text recogniser is to expect
};

// A file in userTempFolder() for as long as this object lives, for a library
// that reads what it is given only from a file it is named: the kind's name
// followed by six letters or digits, made for its owner alone, and held
// locked (flock) until it is removed. A run that is killed cannot remove its
// file; sweepUserTempFolder removes it at the next start, and never one that
// a live process, of this copy or of another, still holds.
class HeldTempFile {
public:
    // Throws std::filesystem::filesystem_error when the folder cannot be had
    // and std::system_error when the file cannot be made or written whole;
    // nothing is left then.
    HeldTempFile(HeldTempKind kind, std::string_view bytes);
    ~HeldTempFile();
    HeldTempFile(const HeldTempFile&) = delete;
    HeldTempFile& operator=(const HeldTempFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Removes from userTempFolder() what runs that were killed left there: the
// held files of every kind above and the temporary files of atomic writes
// (AtomicFile::sweep). What a live process holds stays, and so does every
// file of another name. Called at start; makes no folder, and touches
// nothing through a link that makePrivateFolder refuses. Returns how many
// went; never throws.
std::size_t sweepUserTempFolder() noexcept;

} // namespace velmora

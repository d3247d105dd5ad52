#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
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
// file; sweepTempFolders removes it at the next start, and never one that a
// live process, of this copy or of another, still holds.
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

// What a held temporary folder (below) holds; each kind has a name of its own.
enum class HeldFolderKind {
    markFiles, // "velmora-mark-files-": the mark's files made to be shared
};

// A folder in userCacheTempFolder() for files made to be handed on: the
// kind's name followed by `unique`, the text of a UUID. Naming it makes
// nothing; make() makes it for its owner alone and holds it locked (flock on
// the folder) until remove() or until this object goes. A run that is killed
// cannot remove its folder: sweepTempFolders removes it, with its files, at
// the next start, and never one that a live process still holds.
class HeldTempFolder {
public:
    HeldTempFolder(HeldFolderKind kind, std::string_view unique);
    // Lets the folder go as it is: remove() removes it.
    ~HeldTempFolder();
    HeldTempFolder(const HeldTempFolder&) = delete;
    HeldTempFolder& operator=(const HeldTempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Makes the folder when it is missing, and holds it. Throws
    // std::filesystem::filesystem_error with the sentence when it cannot.
    void make();
    // Removes the files in the folder and the folder, then lets it go.
    // False when there was nothing to remove.
    bool remove() noexcept;

private:
    std::filesystem::path m_path;
    int m_fd = -1;
};

// Removes what runs that were killed left: the held files of every kind
// above and the temporary files of atomic writes (AtomicFile::sweep) from
// every folder userTempFolder() may be in (velmoraRuntimeFolders: a run of
// another session may have used another), and the held folders, with their
// files, and the atomic writes' temporary files from userCacheTempFolder().
// What a live process holds stays, and so does everything of another name
// or of another account's. Called at start; makes no folder, and touches
// nothing through a link that makePrivateFolder refuses. Returns how many
// files and folders went; never throws.
std::size_t sweepTempFolders() noexcept;

} // namespace velmora

#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The small files the program keeps and reads back (a store's entries, its
// settings, records of its own): read only when they are a regular file of
// a bounded size, and never replaced unseen when they did not read. A damaged
// file is kept beside the store's file, under the same name followed by
// ".unreadable-" and a name of its own, before the next write replaces it, so
// that nothing in it is lost; each damaged file is kept, up to a bound.
//
// A link at a store's file is the person's own arrangement when this user
// made it and it leads to a regular file of this user's: it is read and
// written through, and stays a link. Any other link (made by another user,
// leading to another user's file, to something that is not a regular file,
// or to nothing) is refused with a sentence, and never replaced. Folders of
// the program's own follow the same rule (makePrivateFolder).
namespace velmora::StoreFile {

enum class State { missing, read, unreadable };

// A link at a store's file that is not followed.
class LinkRefused : public Error {
public:
    enum class Kind { foreign, notOwnFile };
    LinkRefused(Kind kind, const std::filesystem::path& file);
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

// The file that reading or writing `file` reaches: `file` itself when no
// link is there (a missing file included), else the regular file of this
// user's that a link of this user's own leads to. Throws LinkRefused.
std::filesystem::path target(const std::filesystem::path& file);

// The whole file into `out`. `unreadable` when it is a link refused by the
// rule above, is not a regular file (a fifo or a device is never opened for
// reading, so it cannot stall the reader), cannot be read, or holds more
// than `largest` bytes (`out` is then empty).
// A file the person chose (to open, to sign) is read through any link, as
// they meant; a file the program keeps only through a link of their own.
enum class Links { own, followed };
State read(const std::filesystem::path& file, std::size_t largest, std::string& out, Links links = Links::own);
State read(const std::filesystem::path& file, std::size_t largest, Bytes& out, Links links = Links::own);

// Replaces the store's file with `bytes` atomically (AtomicFile::write),
// through a link of the person's own. Throws LinkRefused, leaving the link
// as it is, or AtomicFile::Failure.
void write(const std::filesystem::path& file, std::string_view bytes);
void write(const std::filesystem::path& file, const Bytes& bytes);

// How many damaged files are kept beside one file; beyond it the oldest go.
inline constexpr std::size_t keptUnreadableFiles = 8;

// The damaged files kept beside `file`, oldest first.
std::vector<std::filesystem::path> keptUnreadable(const std::filesystem::path& file);

// Called before a store replaces `file`. When what is there did not wholly
// read (`readsWhole` is false for its bytes, or its bytes could not be read
// within `largest`), it is kept under a new name beside it (a copy when its
// bytes were read, else the file itself moved), and the oldest kept files
// beyond `keptUnreadableFiles` are removed. What a link of the person's own
// leads to is kept the same way. A missing file, something there that is not
// a regular file, and a link that is refused are left alone (the write that
// follows refuses the link). Throws AtomicFile::Failure when it cannot be
// kept, so the write that follows does not go ahead.
void keepUnreadable(const std::filesystem::path& file, std::size_t largest,
                    const std::function<bool(std::string_view)>& readsWhole);

} // namespace velmora::StoreFile

#pragma once

#include "VelmoraVault/Support/Bytes.h"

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
namespace velmora::StoreFile {

enum class State { missing, read, unreadable };

// The whole file into `out`. `unreadable` when it is a link, is not a regular
// file (a fifo or a device is never opened for reading, so it cannot stall
// the reader), cannot be read, or holds more than `largest` bytes (`out` is
// then empty).
// A file the person chose (to open, to sign) is read through a link, as they
// meant; a file the program keeps never is.
enum class Links { refused, followed };
State read(const std::filesystem::path& file, std::size_t largest, std::string& out, Links links = Links::refused);
State read(const std::filesystem::path& file, std::size_t largest, Bytes& out, Links links = Links::refused);

// How many damaged files are kept beside one file; beyond it the oldest go.
inline constexpr std::size_t keptUnreadableFiles = 8;

// The damaged files kept beside `file`, oldest first.
std::vector<std::filesystem::path> keptUnreadable(const std::filesystem::path& file);

// Called before a store replaces `file`. When what is there did not wholly
// read (`readsWhole` is false for its bytes, or its bytes could not be read
// within `largest`), it is kept under a new name beside it (a copy when its
// bytes were read, else the file itself moved), and the oldest kept files
// beyond `keptUnreadableFiles` are removed. A missing file, or something
// there that is not a regular file, is left alone. Throws
// AtomicFile::Failure when it cannot be kept, so the write that follows does
// not go ahead.
void keepUnreadable(const std::filesystem::path& file, std::size_t largest,
                    const std::function<bool(std::string_view)>& readsWhole);

} // namespace velmora::StoreFile

#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// The small files in which a store keeps its entries (contact labels,
// pending checks, notifications): read whole within a bound, and never
// replaced unseen when they did not read. A damaged file is kept beside the
// store's file under the same name followed by ".unreadable" before the next
// write replaces it, so that nothing in it is lost.
namespace velmora::StoreFile {

enum class State { missing, read, unreadable };

// The whole file into `out`. `unreadable` when it is not a regular file,
// cannot be read, or holds more than `largest` bytes (`out` is then empty).
State read(const std::filesystem::path& file, std::size_t largest, std::string& out);

// `file` with ".unreadable" added to its name.
std::filesystem::path unreadablePath(const std::filesystem::path& file);

// Called before a store replaces `file`. When what is there did not wholly
// read (`readsWhole` is false for its bytes, or its bytes could not be read
// within `largest`), it is kept under `unreadablePath`, replacing the one
// kept before: a copy when its bytes were read, else the file itself moved.
// A missing file, or something there that is not a file, is left alone (the
// write itself then fails). Throws AtomicFile::Failure when it cannot be
// kept, so the write that follows does not go ahead.
void keepUnreadable(const std::filesystem::path& file, std::size_t largest,
                    const std::function<bool(std::string_view)>& readsWhole);

} // namespace velmora::StoreFile

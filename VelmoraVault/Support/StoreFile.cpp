/*
 * Reads, replaces and sets aside small files while deciding which links at their names may be
 * followed. `target` holds the link rule: `write` and `keepUnreadable` call it first, and
 * `readInto` calls it when a link must be the user's own. Damaged files kept beside a file carry a
 * running number in their names, which `keptNames` recovers by listing the folder, so no count is
 * stored elsewhere. A store calls `keepUnreadable` before `write`, because afterwards the old
 * bytes are gone.
 */
#include "VelmoraVault/Support/StoreFile.h"

#include "VelmoraVault/Support/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::StoreFile {

namespace {

std::string nameOf(const std::filesystem::path& file)
{
    return "\"" + file.filename().string() + "\"";
}

// For `Links::own` the name is examined with `lstat` before anything is opened; for
// `Links::followed` that step is left out and `open` follows links itself. Missing is told apart
// from unreadable because `keepUnreadable` has nothing to keep for a missing file.
template <typename Out>
State readInto(const std::filesystem::path& file, std::size_t largest, Out& out, Links links)
{
    out.clear();
    std::filesystem::path reached = file;
    if (links == Links::own) {
        struct stat named {};
        if (::lstat(file.c_str(), &named) != 0) return errno == ENOENT ? State::missing : State::unreadable;
        if (S_ISLNK(named.st_mode)) {
            try {
                reached = target(file);
            } catch (const LinkRefused&) {
                return State::unreadable;
            }
        }
    }
    // Not waiting on a fifo's writer, and past the link judged above not
    // following one: only a regular file is read.
    const int fd = ::open(reached.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
                                               | (links == Links::own ? O_NOFOLLOW : 0));
    if (fd < 0) return errno == ENOENT ? State::missing : State::unreadable;
    struct stat info {};
    // Asked of the descriptor, so the answers belong to the file that was opened even if the name
    // has changed since. The size may equal `largest`. The owner is checked here only when
    // `target` led to another path.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > largest
        || (reached != file && info.st_uid != ::geteuid())) {
        ::close(fd);
        return State::unreadable;
    }
    // One byte beyond the bound tells a file that grew too large meanwhile,
    // without reading the rest of it.
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            // A read that fails midway must not pass off its first part as the file.
            out.clear();
            return State::unreadable;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
        if (out.size() > largest) {
            ::close(fd);
            out.clear();
            return State::unreadable;
        }
    }
    ::close(fd);
    return State::read;
}

constexpr std::string_view kMark = ".unreadable";
// `nextKeptPath` writes these widths and `ordinalOf` insists on them: with other values, numbered
// files already on disk would no longer be recognised, listed or trimmed.
constexpr std::size_t kOrdinalDigits = 8;
constexpr std::size_t kRandomDigits = 16;

// The place of a kept file among those of `file` (0 for the single kept file
// earlier builds made), or none for any other name.
std::optional<std::uint64_t> ordinalOf(std::string_view name, std::string_view file)
{
    // The length test comes first, so the `substr` calls after it start within the name.
    if (name.size() < file.size() + kMark.size() || name.substr(0, file.size()) != file
        || name.substr(file.size(), kMark.size()) != kMark)
        return std::nullopt;
    const std::string_view rest = name.substr(file.size() + kMark.size());
    if (rest.empty()) return 0;
    // A dash, eight digits, a dash and sixteen hexadecimal digits: 26 characters. For the file
    // a.json, the name a.json.unreadable-00000012-0123456789abcdef gives 12.
    if (rest.size() != 1 + kOrdinalDigits + 1 + kRandomDigits || rest[0] != '-' || rest[1 + kOrdinalDigits] != '-')
        return std::nullopt;
    const std::string_view digits = rest.substr(1, kOrdinalDigits);
    const std::string_view random = rest.substr(2 + kOrdinalDigits);
    if (random.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    std::uint64_t ordinal = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ordinal);
    // `from_chars` stops at the first character that is no digit without reporting an error, so
    // 0000012x is caught only by checking that it reached the end.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return ordinal;
}

struct Kept {
    std::uint64_t ordinal;
    std::string name;
};

std::vector<Kept> keptNames(const std::filesystem::path& file)
{
    std::vector<Kept> kept;
    std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent path, which `opendir` cannot open.
    if (folder.empty()) folder = ".";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return kept;
    const std::string own = file.filename().string();
    while (const dirent* item = ::readdir(dir)) {
        if (const auto ordinal = ordinalOf(item->d_name, own)) kept.push_back({*ordinal, item->d_name});
    }
    ::closedir(dir);
    // Oldest first: `nextKeptPath` takes the last entry as the highest number and `trimKept`
    // removes from the front. Two keepers at work together can use the same number, so the name
    // settles ties.
    std::sort(kept.begin(), kept.end(),
              [](const Kept& a, const Kept& b) { return a.ordinal != b.ordinal ? a.ordinal < b.ordinal : a.name < b.name; });
    return kept;
}

std::string randomDigits(const std::filesystem::path& file)
{
    std::uint8_t bytes[kRandomDigits / 2];
    std::size_t got = 0;
    // `getrandom` can be interrupted by a signal or give fewer bytes than asked, so the loop
    // carries on from what it has.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Reported under the create step, so `keepUnreadable` passes it on instead of trying
            // again.
            throw AtomicFile::Failure(AtomicFile::Step::create, errno, file);
        }
        got += static_cast<std::size_t>(n);
    }
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t b : bytes) {
        text += hex[b >> 4];
        text += hex[b & 0xF];
    }
    return text;
}

// A name for the next kept file: after every one kept so far, and never one
// that another can guess ahead.
std::filesystem::path nextKeptPath(const std::filesystem::path& file)
{
    const std::vector<Kept> kept = keptNames(file);
    // One past the highest number still present: after 3, 4 and 7 comes 8. Gaps are not filled,
    // since the number also stands for age.
    const std::uint64_t next = kept.empty() ? 1 : kept.back().ordinal + 1;
    std::string ordinal = std::to_string(next);
    // Padded to the width `ordinalOf` expects: 12 becomes 00000012.
    if (ordinal.size() < kOrdinalDigits) ordinal.insert(0, kOrdinalDigits - ordinal.size(), '0');
    std::filesystem::path path = file;
    path += std::string(kMark) + "-" + ordinal + "-" + randomDigits(file);
    return path;
}

// Keeps at most the bound, removing the oldest.
void trimKept(const std::filesystem::path& file)
{
    const std::vector<Kept> kept = keptNames(file);
    if (kept.size() <= keptUnreadableFiles) return;
    const std::filesystem::path folder = file.parent_path();
    // With ten kept files and a bound of eight, `i` takes 0 and 1. A file that cannot be removed
    // is passed over and listed again next time.
    for (std::size_t i = 0; i + keptUnreadableFiles < kept.size(); ++i) ::unlink((folder / kept[i].name).c_str());
}

} // namespace

LinkRefused::LinkRefused(Kind kind, const std::filesystem::path& file)
    : Error(kind == Kind::foreign
                ? "The file " + nameOf(file) + " is a link that another user made, so Velmora leaves it as it is."
                : "The file " + nameOf(file)
                      + " is a link to something that is not a file of yours, so Velmora leaves it as it is."),
      m_kind(kind)
{
}

// Whatever is not a link comes back unchanged, and so does a name `lstat` cannot examine; the open
// or write that follows reports the trouble.
std::filesystem::path target(const std::filesystem::path& file)
{
    struct stat named {};
    if (::lstat(file.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return file;
    if (named.st_uid != ::geteuid()) throw LinkRefused(LinkRefused::Kind::foreign, file);
    // Where the link leads now, every link on the way resolved: a name that
    // is no link, which reads and writes then take without following any.
    std::error_code error;
    // Fails for a link that leads nowhere, which is then refused as `notOwnFile`.
    const std::filesystem::path reached = std::filesystem::canonical(file, error);
    struct stat info {};
    if (error || ::lstat(reached.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        throw LinkRefused(LinkRefused::Kind::notOwnFile, file);
    return reached;
}

// Resolving first sends the new bytes to the file behind a link instead of the link's own name; a
// refused link throws before anything is written.
void write(const std::filesystem::path& file, std::string_view bytes)
{
    AtomicFile::write(target(file), bytes);
}

void write(const std::filesystem::path& file, const Bytes& bytes)
{
    AtomicFile::write(target(file), bytes);
}

State read(const std::filesystem::path& file, std::size_t largest, std::string& out, Links links)
{
    return readInto(file, largest, out, links);
}

State read(const std::filesystem::path& file, std::size_t largest, Bytes& out, Links links)
{
    return readInto(file, largest, out, links);
}

std::vector<std::filesystem::path> keptUnreadable(const std::filesystem::path& file)
{
    std::vector<std::filesystem::path> paths;
    for (const Kept& kept : keptNames(file)) paths.push_back(file.parent_path() / kept.name);
    return paths;
}

void keepUnreadable(const std::filesystem::path& file, std::size_t largest,
                    const std::function<bool(std::string_view)>& readsWhole)
{
    std::filesystem::path reached;
    try {
        reached = target(file);
    } catch (const LinkRefused&) {
        return;
    }
    std::string bytes;
    const State state = read(reached, largest, bytes);
    if (state == State::missing) return;
    struct stat info {};
    // A folder, fifo or device also counts as unreadable above; without this test it would be
    // moved aside.
    if (::lstat(reached.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (state == State::read && readsWhole(bytes)) return;
    // A name is new each time; should another keeper take it first, the next
    // attempt takes another.
    for (int attempt = 0;; ++attempt) {
        // Built from `file`, not `reached`, so the kept file lies beside the link, where
        // `keptUnreadable` looks for it. Each attempt lists the folder again and so sees names
        // taken meanwhile.
        const std::filesystem::path kept = nextKeptPath(file);
        try {
            // After a copy the damaged file stays in place until the next write replaces it. Where
            // the bytes could not be had, moving the file is the only way to keep them.
            if (state == State::read) {
                AtomicFile::create(kept, bytes);
            } else {
                AtomicFile::moveAside(reached, kept);
            }
            break;
        } catch (const AtomicFile::Failure& failure) {
            // Only a name already taken is worth another try. `attempt` runs from 0 to 8, so the
            // ninth such failure is thrown.
            if (failure.step() != AtomicFile::Step::rename || failure.code() != EEXIST || attempt >= 8) throw;
        }
    }
    // Comes last, so older files are given up only once the new one is in place: with eight there
    // already, this one makes nine and the oldest goes.
    trimKept(file);
}

} // namespace velmora::StoreFile

#include "VelmoraVault/Support/StoreFile.h"

#include "VelmoraVault/Support/AtomicFile.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::StoreFile {

State read(const std::filesystem::path& file, std::size_t largest, std::string& out)
{
    out.clear();
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found) return State::missing;
    if (error || status.type() != std::filesystem::file_type::regular) return State::unreadable;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? State::missing : State::unreadable;
    // One byte beyond the bound tells a file that is too large, without
    // reading the rest of it.
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            out.clear();
            return State::unreadable;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > largest) {
            ::close(fd);
            out.clear();
            return State::unreadable;
        }
    }
    ::close(fd);
    return State::read;
}

std::filesystem::path unreadablePath(const std::filesystem::path& file)
{
    std::filesystem::path kept = file;
    kept += ".unreadable";
    return kept;
}

void keepUnreadable(const std::filesystem::path& file, std::size_t largest,
                    const std::function<bool(std::string_view)>& readsWhole)
{
    std::string bytes;
    const State state = read(file, largest, bytes);
    if (state == State::missing) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return;
    if (state == State::read) {
        if (readsWhole(bytes)) return;
        AtomicFile::write(unreadablePath(file), bytes);
        return;
    }
    AtomicFile::move(file, unreadablePath(file));
}

} // namespace velmora::StoreFile

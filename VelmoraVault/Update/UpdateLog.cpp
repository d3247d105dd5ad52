#include "VelmoraVault/Update/UpdateLog.h"

#include "VelmoraVault/Support/AtomicFile.h"
#include "VelmoraVault/Support/StoreFile.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::update {

std::string UpdateLog::timed(std::string_view text, double secondsSince1970)
{
    const auto seconds = static_cast<std::time_t>(std::floor(secondsSince1970));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return "== " + std::string(stamp) + " " + std::string(text);
}

void UpdateLog::append(std::string_view line) const noexcept
{
    try {
        std::string whole(line);
        whole.push_back('\n');
        // Only through a link of the person's own to a file of theirs; a
        // fifo or device there is never waited on nor written to.
        const std::filesystem::path file = StoreFile::target(m_file);
        const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd >= 0) {
            struct stat seen {};
            if (::fstat(fd, &seen) == 0 && S_ISREG(seen.st_mode) && seen.st_uid == ::geteuid()) {
                // O_APPEND makes the one write land whole at the end, even
                // while the healing's background task writes too.
                [[maybe_unused]] const auto written = ::write(fd, whole.data(), whole.size());
            }
            ::close(fd);
            return;
        }
        if (errno == ENOENT) AtomicFile::create(file, whole);
    } catch (...) {
    }
}

void UpdateLog::log(std::string_view text) const noexcept
{
    try {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        append(timed(text, now));
    } catch (...) {
    }
}

} // namespace velmora::update

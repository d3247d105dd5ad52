#include "VelmoraVault/Update/FeedTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::update {
namespace {

// A release is well below this; a larger answer is not a release.
constexpr std::uint64_t kMostRelease = std::uint64_t(4) << 30;
// The slowest steady rate a release download is given time for, and the
// allowance on top for connecting and a slow start.
constexpr std::uint64_t kSlowestBytesPerSecond = 1 << 20;
constexpr std::chrono::seconds kAllowance{300};

struct Handle {
    CURL* curl = nullptr;
    Handle()
    {
        static const bool once = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
        (void)once;
        curl = curl_easy_init();
    }
    ~Handle()
    {
        if (curl) curl_easy_cleanup(curl);
    }
};

void common(CURL* curl, const std::string& url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
}

struct Collect {
    Bytes body;
    std::size_t most;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto& into = *static_cast<Collect*>(user);
    const size_t n = size * count;
    if (into.body.size() + n > into.most) {
        into.tooLarge = true;
        return 0;
    }
    into.body.insert(into.body.end(), data, data + n);
    return n;
}

struct Sink {
    int fd;
    std::uint64_t most;
    std::uint64_t written = 0;
    bool tooLarge = false;
};

// Counts what arrives: a server that announces no length (or a false one)
// is stopped at the bound all the same.
size_t toFile(char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<Sink*>(user);
    const size_t n = size * count;
    if (n > sink.most - sink.written) {
        sink.tooLarge = true;
        return 0;
    }
    size_t done = 0;
    while (done < n) {
        const ssize_t wrote = ::write(sink.fd, data + done, n - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return 0;
        done += static_cast<size_t>(wrote);
    }
    sink.written += n;
    return n;
}

} // namespace

FeedTransfer::Answer FeedTransfer::get(const std::string& url, long timeoutSeconds, std::size_t most)
{
    Handle handle;
    if (!handle.curl) return {std::nullopt, "the connection could not be made"};
    Collect into{{}, most};
    common(handle.curl, url);
    curl_easy_setopt(handle.curl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &into);
    const CURLcode code = curl_easy_perform(handle.curl);
    if (into.tooLarge) return {std::nullopt, "the answer was too large"};
    if (code != CURLE_OK) return {std::nullopt, curl_easy_strerror(code)};
    return {std::move(into.body), {}};
}

FeedTransfer::Limits FeedTransfer::Limits::release()
{
    return {kMostRelease, std::chrono::duration_cast<std::chrono::milliseconds>(
                              kAllowance + std::chrono::seconds(kMostRelease / kSlowestBytesPerSecond))};
}

std::string FeedTransfer::download(const std::string& url, const std::filesystem::path& file, const Limits& limits)
{
    Handle handle;
    if (!handle.curl) return "the connection could not be made";
    ::unlink(file.c_str());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "the download could not be saved";
    // Held while the download runs, so that the sweep at a start tells this
    // file from one a crash left half-written.
    if (::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        ::unlink(file.c_str());
        return "the download could not be saved";
    }
    Sink sink{fd, limits.mostBytes};
    common(handle.curl, url);
    // A length announced beyond the bound is refused before anything arrives.
    curl_easy_setopt(handle.curl, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::uint64_t>(limits.mostBytes, INT64_MAX)));
    curl_easy_setopt(handle.curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(limits.deadline.count(), 1)));
    curl_easy_setopt(handle.curl, CURLOPT_FAILONERROR, 1L);
    // A stalled transfer ends after a minute below 1 byte per second.
    curl_easy_setopt(handle.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, &toFile);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(handle.curl);
    const bool closed = ::close(fd) == 0;
    std::string error;
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) error = "the download was larger than an update can be";
    else if (code == CURLE_OPERATION_TIMEDOUT) error = "the download did not finish in time";
    else if (code != CURLE_OK) error = curl_easy_strerror(code);
    else if (!closed) error = "the download could not be saved";
    // Nothing half-written stays behind.
    if (!error.empty()) ::unlink(file.c_str());
    return error;
}

} // namespace velmora::update

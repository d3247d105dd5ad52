#include "VelmoraVault/Update/FeedTransfer.h"

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Support/Sentence.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The session's own words for a failure, as a clause that the updater
// places inside its sentence; libcurl's English never reaches the person.
std::string clauseFor(int code)
{
    return openClause(URLError(code).sentence());
}

bool startsWithNoCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Only the web's two schemes are spoken; libcurl's own refusal of another
// would read like a broken answer.
bool isWebAddress(const std::string& url)
{
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

// Counts the header lines of an answer; past the session's bound the
// transfer ends, before libcurl's own ceiling can end it as a lost
// connection.
size_t countHeader(char*, size_t size, size_t count, void* user)
{
    auto& bytes = *static_cast<std::size_t*>(user);
    const size_t n = size * count;
    bytes += n;
    return bytes > VelmoraHTTP::maxHeaderBytes ? 0 : n;
}

void common(CURL* curl, const std::string& url, std::size_t* headerBytes)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A name server that never answers must not outlast the bound: at the
    // deadline the transfer ends, leaving the name lookup to finish alone
    // rather than waiting for it.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &countHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, headerBytes);
}

// What ended a transfer that libcurl reports as failed, in the session's
// words.
std::string failureClause(CURL* curl, CURLcode code, std::size_t headerBytes)
{
    if (headerBytes > VelmoraHTTP::maxHeaderBytes) return clauseFor(URLError::dataLengthExceedsMaximum);
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    return clauseFor(VelmoraHTTP::errorCodeFor(code, osErrno));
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
    bool writeFailed = false;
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
        if (wrote <= 0) {
            sink.writeFailed = true;
            return 0;
        }
        done += static_cast<size_t>(wrote);
    }
    sink.written += n;
    return n;
}

} // namespace

FeedTransfer::Answer FeedTransfer::get(const std::string& url, long timeoutSeconds, std::size_t most)
{
    if (!isWebAddress(url)) return {std::nullopt, 0, clauseFor(URLError::unsupportedURL)};
    Handle handle;
    if (!handle.curl) return {std::nullopt, 0, clauseFor(URLError::unknown)};
    Collect into{{}, most};
    std::size_t headerBytes = 0;
    common(handle.curl, url, &headerBytes);
    curl_easy_setopt(handle.curl, CURLOPT_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &into);
    const CURLcode code = curl_easy_perform(handle.curl);
    if (into.tooLarge) return {std::nullopt, 0, clauseFor(URLError::dataLengthExceedsMaximum)};
    if (code != CURLE_OK) return {std::nullopt, 0, failureClause(handle.curl, code, headerBytes)};
    long status = 0;
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &status);
    return {std::move(into.body), status, {}};
}

FeedTransfer::Limits FeedTransfer::Limits::release()
{
    return {kMostRelease, std::chrono::duration_cast<std::chrono::milliseconds>(
                              kAllowance + std::chrono::seconds(kMostRelease / kSlowestBytesPerSecond))};
}

std::string FeedTransfer::download(const std::string& url, const std::filesystem::path& file, const Limits& limits)
{
    if (!isWebAddress(url)) return clauseFor(URLError::unsupportedURL);
    Handle handle;
    if (!handle.curl) return clauseFor(URLError::unknown);
    // The body goes into a partial file beside `file`, locked while the
    // download runs, so that the clean-up at a start tells it from one a crash
    // left half-written. It takes its name while still locked: from then on
    // it is nothing the clean-up looks at.
    const std::filesystem::path partial = file.string() + ".download";
    ::unlink(file.c_str());
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        ::unlink(partial.c_str());
        const int made = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (made < 0) return "the download could not be saved";
        // A clean-up that took the file between its making and the lock has
        // removed its name: it is made again.
        struct stat opened {};
        struct stat named {};
        if (::flock(made, LOCK_EX) == 0 && ::fstat(made, &opened) == 0 &&
            ::lstat(partial.c_str(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            fd = made;
        else
            ::close(made);
    }
    if (fd < 0) return "the download could not be saved";
    Sink sink{fd, limits.mostBytes};
    std::size_t headerBytes = 0;
    common(handle.curl, url, &headerBytes);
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
    std::string error;
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) error = "the download was larger than an update can be";
    else if (code == CURLE_OPERATION_TIMEDOUT) error = "the download did not finish in time";
    else if (code == CURLE_HTTP_RETURNED_ERROR) error = "the download host did not send the update";
    else if (sink.writeFailed) error = "the download could not be saved";
    else if (code != CURLE_OK) error = failureClause(handle.curl, code, headerBytes);
    if (error.empty() && (::fsync(fd) != 0 || ::rename(partial.c_str(), file.c_str()) != 0))
        error = "the download could not be saved";
    // The lock goes with the last descriptor, after the rename.
    if (::close(fd) != 0 && error.empty()) {
        error = "the download could not be saved";
        ::unlink(file.c_str());
    }
    // Nothing half-written stays behind.
    if (!error.empty()) ::unlink(partial.c_str());
    return error;
}

} // namespace velmora::update

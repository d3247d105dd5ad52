#include "VelmoraVault/Update/FeedTransfer.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace velmora::update {
namespace {

// A release is well below this; a larger answer is not a release.
constexpr curl_off_t kMostDownload = curl_off_t(4) << 30;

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

size_t toFile(char* data, size_t size, size_t count, void* user)
{
    const int fd = *static_cast<int*>(user);
    const size_t n = size * count;
    size_t done = 0;
    while (done < n) {
        const ssize_t wrote = ::write(fd, data + done, n - done);
        if (wrote <= 0) return 0;
        done += static_cast<size_t>(wrote);
    }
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

std::string FeedTransfer::download(const std::string& url, const std::filesystem::path& file)
{
    Handle handle;
    if (!handle.curl) return "the connection could not be made";
    ::unlink(file.c_str());
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return "the download could not be saved";
    common(handle.curl, url);
    curl_easy_setopt(handle.curl, CURLOPT_MAXFILESIZE_LARGE, kMostDownload);
    curl_easy_setopt(handle.curl, CURLOPT_FAILONERROR, 1L);
    // A stalled transfer ends after a minute below 1 byte per second.
    curl_easy_setopt(handle.curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle.curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, &toFile);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &fd);
    const CURLcode code = curl_easy_perform(handle.curl);
    const bool closed = ::close(fd) == 0;
    if (code != CURLE_OK) return curl_easy_strerror(code);
    if (!closed) return "the download could not be saved";
    return {};
}

} // namespace velmora::update

#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

using HTTPHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the session sends it. Header names compare without regard
// to case; setting one replaces every earlier value of that name.
struct HTTPRequest {
    std::string method = "GET";
    Url url;
    HTTPHeaders headers;
    Bytes body;
    double timeoutSeconds = 60;

    void setHeader(std::string_view name, std::string value);
    std::optional<std::string> header(std::string_view name) const;
};

// One answer. `status` is 0 when the answer was not an HTTP response.
struct HTTPResponse {
    int status = 0;
    HTTPHeaders headers;
    Bytes body;

    std::optional<std::string> header(std::string_view name) const;
};

// A failure of the session itself (no answer at all), with the code the
// platform's networking uses for it.
class URLError : public Error {
public:
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        secureConnectionFailed = -1200,
        serverCertificateUntrusted = -1202,
        dataLengthExceedsMaximum = -1103,
    };

    explicit URLError(int code);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

// What every request goes through. Sessions are safe to use from several
// threads at once. A stop request ends a request in flight with
// URLError::cancelled.
class HTTPSession {
public:
    virtual ~HTTPSession() = default;
    virtual HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) = 0;
};

// A session that ends its requests when `stop` is asked for, as well as when
// each request's own stop is: for reads that have no reason to go on once
// whoever asked for them has gone. Sends through `inner`, which outlives it.
class StoppableSession final : public HTTPSession {
public:
    StoppableSession(HTTPSession& inner, std::stop_token stop) : m_inner(inner), m_stop(std::move(stop)) {}
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop = {}) override;

private:
    HTTPSession& m_inner;
    std::stop_token m_stop;
};

namespace VelmoraHTTP {

// The most an answer's body may hold once decompressed, and its headers
// together: far above anything the directory sends. A larger answer (or a
// never-ending one) ends with URLError::dataLengthExceedsMaximum as soon as it
// passes the bound, without holding more. libcurl gives up by itself on
// header lines of more than 300 KiB together (one line holds at most
// 100 KiB), with an error that reads like a lost connection; the bound on
// headers stays below the point where that can happen first.
inline constexpr std::size_t maxBodyBytes = 16u << 20;
inline constexpr std::size_t maxHeaderBytes = 128u << 10;

// The URLError code for a transfer that libcurl ended with `curlResult` (a
// CURLcode) and the operating system's error number it reported, for
// transfers that run on a libcurl handle of their own.
int errorCodeFor(int curlResult, long osErrno);

// The one process-wide session. It forgets everything between requests:
// no cache, no cookies in either direction, no stored or netrc credentials,
// and redirects are never followed (a 3xx answer comes back as the answer).
// Connections are reused. Built on first use, thread-safely, and kept for
// the life of the process.
HTTPSession& session();

// Ends every request of the process-wide session in flight, at once, and
// refuses every later one, each with URLError::cancelled: for the end of the
// program, which then waits on no transfer.
void endAll();

} // namespace VelmoraHTTP

} // namespace velmora

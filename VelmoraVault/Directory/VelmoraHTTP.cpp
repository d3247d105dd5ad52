#include "VelmoraVault/Directory/VelmoraHTTP.h"

#include "VelmoraVault/Directory/FailureWords.h"
#include "VelmoraVault/Directory/FinishingWork.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>
#include <vector>

namespace velmora {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<std::string> findHeader(const HTTPHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

bool isWebScheme(std::string_view scheme)
{
    return sameName(scheme, "http") || sameName(scheme, "https");
}

int urlErrorCode(CURLcode result, long osErrno)
{
    switch (result) {
    // An answer that is not HTTP at all (libcurl refuses it as the old
    // HTTP/0.9), or whose status line or headers make no sense. The address's
    // own scheme was checked before anything was sent.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return URLError::badServerResponse;
    // libcurl holds a header line in a buffer of its own with a fixed
    // ceiling and gives up with "out of memory" when a line outgrows it.
    case CURLE_OUT_OF_MEMORY: return URLError::dataLengthExceedsMaximum;
    case CURLE_ABORTED_BY_CALLBACK: return URLError::cancelled;
    case CURLE_OPERATION_TIMEDOUT: return URLError::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST: return URLError::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? URLError::notConnectedToInternet
                                                               : URLError::cannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLError::networkConnectionLost;
    case CURLE_URL_MALFORMAT: return URLError::badURL;
    case CURLE_PEER_FAILED_VERIFICATION: return URLError::serverCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLError::secureConnectionFailed;
    default: return URLError::unknown;
    }
}

struct Transfer {
    HTTPResponse response;
    std::stop_token stop;
    std::size_t headerBytes = 0;
    bool tooLarge = false;
};

// Returning less than was given makes libcurl end the transfer at once.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n > VelmoraHTTP::maxBodyBytes - transfer->response.body.size()) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->response.body.insert(transfer->response.body.end(), data, data + n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t n = size * count;
    transfer->headerBytes += n;
    if (transfer->headerBytes > VelmoraHTTP::maxHeaderBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line (after an interim 1xx answer): start over.
        transfer->response.headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    transfer->response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

// Asked for once, when the program ends: every request of the session in
// flight ends, and every later one is refused.
std::stop_source& ending()
{
    static std::stop_source* const source = new std::stop_source;
    return *source;
}

// Asked for once, when the end of the program has waited long enough for
// finishing work: its requests end too.
std::stop_source& cutting()
{
    static std::stop_source* const source = new std::stop_source;
    return *source;
}

// The work that holds a Finishing, counted under one lock with the end of
// the program, so that no such work starts once the end has begun.
struct FinishingWork {
    std::mutex lock;
    std::condition_variable changed;
    int held = 0;
    bool ending = false;
};

FinishingWork& finishingWork()
{
    static FinishingWork* const work = new FinishingWork;
    return *work;
}

// How many Finishing this thread holds: its requests outlive the end of the
// program until they are cut.
thread_local int t_finishing = 0;

bool stopped(const std::stop_token& stop)
{
    if (stop.stop_requested() || cutting().stop_requested()) return true;
    return ending().stop_requested() && t_finishing == 0;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return stopped(static_cast<Transfer*>(user)->stop) ? 1 : 0;
}

struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The shared configuration on top of libcurl: curl keeps no cache, and its
// cookie engine stays off as long as no cookie file or jar is named, so
// nothing is remembered between requests. DNS answers are shared through one
// share handle. Connections are reused by keeping finished easy handles (each
// holds its own connections) for the next request: libcurl's shared
// connection cache is not safe across concurrent threads, while one handle
// used by one request at a time is.
class CurlSession final : public HTTPSession {
public:
    CurlSession()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &CurlSession::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &CurlSession::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        if (stopped(stop)) throw URLError(URLError::cancelled);
        const Handle easy(*this);
        CURL* h = easy.get();
        Transfer transfer{{}, stop};

        // Credentials never travel from an address: nothing is stored or offered.
        Url target = request.url;
        target.user.reset();
        target.password.reset();
        target.fragment.reset();
        const std::string address = target.absoluteString();
        curl_easy_setopt(h, CURLOPT_URL, address.c_str());
        curl_easy_setopt(h, CURLOPT_SHARE, m_share);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        // At the time-out the request ends even while a name server has not
        // answered: the lookup finishes alone instead of being waited for.
        curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        // Loopback never goes through a proxy named in the environment.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
        const double timeout = std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0
            ? std::min(request.timeoutSeconds, 86400.0 * 24)
            : 60.0;
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

        if (request.method.empty() || request.method.find_first_of(" \r\n") != std::string::npos)
            throw URLError(URLError::badURL);
        // Only the web's two schemes are spoken; libcurl's own refusal of
        // another would read like a broken answer.
        if (!isWebScheme(target.scheme)) throw URLError(URLError::unsupportedURL);
        if (request.method == "GET") {
            // A GET never carries a body (curl would turn it into a POST).
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
                curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
                curl_easy_setopt(h, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
            }
        }

        std::unique_ptr<curl_slist, ListDeleter> list;
        auto add = [&list](const std::string& line) {
            curl_slist* next = curl_slist_append(list.get(), line.c_str());
            if (next) {
                (void)list.release();
                list.reset(next);
            }
        };
        // No "Expect: 100-continue" round trip, and no form content type
        // unless the caller names one.
        add("Expect:");
        if (!request.header("content-type")) add("Content-Type:");
        for (const auto& [name, value] : request.headers) {
            if (name.find_first_of(":\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
                throw URLError(URLError::badURL);
            add(value.empty() ? name + ";" : name + ": " + value);
        }
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

        const CURLcode result = perform(easy, stop);
        if (transfer.tooLarge) throw URLError(URLError::dataLengthExceedsMaximum);
        if (result != CURLE_OK) {
            long osErrno = 0;
            curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
            throw URLError(urlErrorCode(result, osErrno));
        }
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        transfer.response.status = static_cast<int>(status);
        return std::move(transfer.response);
    }

private:
    // An easy handle and the multi handle it runs in, whose connections the
    // next request through them reuses.
    struct Pair {
        CURL* easy = nullptr;
        CURLM* multi = nullptr;
    };

    // A pair taken from the idle ones (or a new one) for one request,
    // cleared and put back when the request ends, however it ends.
    class Handle {
    public:
        explicit Handle(CurlSession& session) : m_session(session), m_pair(session.take())
        {
            if (!m_pair.easy || !m_pair.multi) {
                m_session.give(std::exchange(m_pair, {}));
                throw URLError(URLError::unknown);
            }
        }
        ~Handle() { m_session.give(m_pair); }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        CURL* get() const { return m_pair.easy; }
        CURLM* multi() const { return m_pair.multi; }

    private:
        CurlSession& m_session;
        Pair m_pair;
    };

    // Runs the transfer to its end. A stop, of this request or of every
    // request as the program ends, wakes the wait at once from whichever
    // thread asks for it: libcurl's own progress calls come only about once
    // a second while a server says nothing.
    static CURLcode perform(const Handle& handle, const std::stop_token& stop)
    {
        CURLM* multi = handle.multi();
        if (curl_multi_add_handle(multi, handle.get()) != CURLM_OK) return CURLE_FAILED_INIT;
        CURLcode result = CURLE_OK;
        {
            const auto wake = [multi] { curl_multi_wakeup(multi); };
            const std::stop_callback onStop(stop, wake);
            const std::stop_callback onEnd(ending().get_token(), wake);
            const std::stop_callback onCut(cutting().get_token(), wake);
            for (;;) {
                int running = 0;
                if (curl_multi_perform(multi, &running) != CURLM_OK) {
                    result = CURLE_FAILED_INIT;
                    break;
                }
                int queued = 0;
                if (const CURLMsg* message = curl_multi_info_read(multi, &queued);
                    message != nullptr && message->msg == CURLMSG_DONE) {
                    result = message->data.result;
                    break;
                }
                if (stopped(stop)) {
                    result = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }
                if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                    result = CURLE_FAILED_INIT;
                    break;
                }
            }
        }
        curl_multi_remove_handle(multi, handle.get());
        return result;
    }

    Pair take()
    {
        {
            std::lock_guard guard(m_idleLock);
            if (!m_idle.empty()) {
                const Pair pair = m_idle.back();
                m_idle.pop_back();
                return pair;
            }
        }
        return Pair{curl_easy_init(), curl_multi_init()};
    }

    void give(Pair pair)
    {
        if (pair.easy && pair.multi) {
            // Options (and the pointers they hold) go; live connections stay.
            curl_easy_reset(pair.easy);
            std::lock_guard guard(m_idleLock);
            if (m_idle.size() < kMaxIdle) {
                m_idle.push_back(pair);
                return;
            }
        }
        if (pair.easy) curl_easy_cleanup(pair.easy);
        if (pair.multi) curl_multi_cleanup(pair.multi);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<CurlSession*>(user)->mutexFor(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<CurlSession*>(user)->mutexFor(data).unlock();
    }
    std::mutex& mutexFor(curl_lock_data data)
    {
        return m_locks[static_cast<std::size_t>(data) % m_locks.size()];
    }

    static constexpr std::size_t kMaxIdle = 8;
    std::mutex m_idleLock;
    std::vector<Pair> m_idle;
    CURLSH* m_share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> m_locks;
};

} // namespace

void HTTPRequest::setHeader(std::string_view name, std::string value)
{
    std::erase_if(headers, [name](const auto& h) { return sameName(h.first, name); });
    headers.emplace_back(std::string(name), std::move(value));
}

std::optional<std::string> HTTPRequest::header(std::string_view name) const { return findHeader(headers, name); }

std::optional<std::string> HTTPResponse::header(std::string_view name) const { return findHeader(headers, name); }

// The person's words for what happened, never the networking library's.
URLError::URLError(int code) : Error(FailureWords::whatHappened(code)), m_code(code) {}

int VelmoraHTTP::errorCodeFor(int curlResult, long osErrno)
{
    return urlErrorCode(static_cast<CURLcode>(curlResult), osErrno);
}

HTTPResponse StoppableSession::send(const HTTPRequest& request, std::stop_token stop)
{
    if (!stop.stop_possible()) return m_inner.send(request, m_stop);
    // Either stop ends the request.
    std::stop_source either;
    const auto end = [&either] { either.request_stop(); };
    const std::stop_callback byOwner(m_stop, end);
    const std::stop_callback byCaller(stop, end);
    return m_inner.send(request, either.get_token());
}

void VelmoraHTTP::endAll()
{
    {
        std::lock_guard guard(finishingWork().lock);
        finishingWork().ending = true;
    }
    ending().request_stop();
}

VelmoraHTTP::Finishing::Finishing()
{
    FinishingWork& work = finishingWork();
    std::lock_guard guard(work.lock);
    if (work.ending) throw URLError(URLError::cancelled);
    ++work.held;
    ++t_finishing;
}

VelmoraHTTP::Finishing::~Finishing()
{
    FinishingWork& work = finishingWork();
    {
        std::lock_guard guard(work.lock);
        --work.held;
        --t_finishing;
    }
    work.changed.notify_all();
}

bool VelmoraHTTP::finishThenCut(double seconds)
{
    FinishingWork& work = finishingWork();
    bool finished = false;
    {
        std::unique_lock lock(work.lock);
        finished = work.changed.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                         [&work] { return work.held == 0; });
    }
    if (!finished) cutting().request_stop();
    return finished;
}

HTTPSession& VelmoraHTTP::session()
{
    // Never destroyed: callers on other threads may still hold it at exit.
    static CurlSession* const shared = new CurlSession();
    return *shared;
}

} // namespace velmora

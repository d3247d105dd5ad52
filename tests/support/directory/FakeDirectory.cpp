/*
 * Runs an HTTP server on a loopback port in its own thread and answers with what a test has set
 * up. Each request is copied into a Request, logged, and matched against the scripts first, then
 * the routes, then answered with 404. The reply's delivery decides whether it goes out at once,
 * waits or is cut off. Separate mutexes guard the set-up and log, the state that handlers change,
 * and the flags that waiting replies watch; the first two are not held together, so a slow handler
 * does not block the log.
 */
#include "tests/support/directory/FakeDirectory.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace velmora::testing {

namespace {

std::string lowered(std::string text)
{
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Entries httplib adds to the header map that never came over the wire.
bool isServerNote(const std::string& name)
{
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

struct FakeDirectory::Impl {
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    struct Script {
        std::vector<Reply> replies;
        // Counts the replies taken; without `once` it runs on past the end of the list.
        std::size_t next = 0;
        // Used up: once every reply is taken, the handlers answer.
        bool once = false;
    };

    httplib::Server server;
    std::thread thread;
    // Set when the accept loop returns, even if it failed at once, so that the constructor does
    // not wait forever.
    std::atomic<bool> loopEnded{false};

    mutable std::mutex mutex; // log, routes and scripts
    std::vector<Request> log;
    std::vector<Route> routes;
    std::map<std::pair<std::string, std::string>, Script> scripts;
    // Deliveries that replace the one a handler chose, once the handler has run.
    std::map<std::pair<std::string, std::string>, Reply::Delivery> applied;

    std::mutex stateMutex;
    State state;

    // Silent replies wait here until the directory stops.
    std::mutex stoppingMutex;
    std::condition_variable stoppingChanged;
    bool stopping = false;
    bool released = false;

    Reply dispatch(const Request& request)
    {
        Handler handler;
        // Holds iterators into request.rawPath, so the request must outlive the handler's call.
        std::smatch match;
        {
            std::lock_guard guard(mutex);
            log.push_back(request);
            if (auto s = scripts.find({request.method, request.path});
                s != scripts.end() && !s->second.replies.empty() &&
                (!s->second.once || s->second.next < s->second.replies.size())) {
                Script& script = s->second;
                // With two replies, requests get numbers 0, 1, 1, 1 and so on: the last one
                // repeats. With `once`, the third request goes to the handlers instead.
                const Reply& reply = script.replies[std::min(script.next, script.replies.size() - 1)];
                ++script.next;
                return reply;
            }
            // Newest first, so a later route overrides an earlier one. The pattern must match the
            // whole path as it was sent, with escapes such as %2F still in place.
            for (auto r = routes.rbegin(); r != routes.rend(); ++r) {
                if (r->method == request.method && std::regex_match(request.rawPath, match, r->pattern)) {
                    // Copied, so that it can run after the lock is released, even if `routes`
                    // grows meanwhile.
                    handler = r->handler;
                    break;
                }
            }
        }
        if (!handler) return Reply::json(404, {{"error", "not found"}});
        Reply reply;
        {
            // Handlers run one at a time under this lock. One that called withState would wait for
            // itself.
            std::lock_guard guard(stateMutex);
            reply = handler(request, match, state);
        }
        std::lock_guard guard(mutex);
        // The handler has already changed the state here, so a cut or silent delivery leaves a
        // client unsure of a change that did happen.
        if (auto a = applied.find({request.method, request.path}); a != applied.end()) reply.delivery = a->second;
        return reply;
    }

    void serve(const httplib::Request& in, httplib::Response& out)
    {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        const auto q = in.target.find('?');
        // For "/a%20b?x=1" this gives "/a%20b" and the query "x=1"; without a question mark, npos
        // takes the whole target.
        request.rawPath = in.target.substr(0, q);
        if (q != std::string::npos) request.query = in.target.substr(q + 1);
        for (const auto& [name, value] : in.params) request.params.emplace(name, value);
        for (const auto& [name, value] : in.headers)
            if (!isServerNote(name)) request.headers.emplace_back(lowered(name), value);
        request.body = in.body;

        Reply reply;
        try {
            reply = dispatch(request);
        } catch (const std::exception& e) {
            // A handler's exception reaches the client as a 500 that carries its message.
            reply = Reply::json(500, {{"error", std::string("fake directory handler failed: ") + e.what()}});
        }
        if (reply.delivery == Reply::Delivery::silent) {
            // The client gives up first; the wait itself ends when the
            // directory stops, so that stopping never waits on it.
            std::unique_lock lock(stoppingMutex);
            // Does not look at `released`: releaseHeld leaves silent replies waiting.
            stoppingChanged.wait(lock, [this] { return stopping; });
        }
        if (reply.delivery == Reply::Delivery::held) {
            std::unique_lock lock(stoppingMutex);
            // `released` is not set back, so replies held later go out at once.
            stoppingChanged.wait(lock, [this] { return stopping || released; });
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers) out.set_header(name.c_str(), value);
        if (reply.delivery == Reply::Delivery::cutOff) {
            // The headers promise a body; the provider refuses to give any,
            // and the server closes the connection.
            out.set_content_provider(
                64, reply.contentType.c_str(), [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
            return;
        }
        // An empty 204 gets no content and no content type; other replies get both, even with an
        // empty body.
        if (!reply.body.empty() || reply.status != 204) out.set_content(reply.body, reply.contentType.c_str());
    }
};

std::optional<std::string> FakeDirectory::Request::header(const std::string& name) const
{
    // serve stored the names in lower case, so the key must be lowered too. Of repeated headers
    // the first is returned.
    const std::string key = lowered(name);
    for (const auto& [n, v] : headers)
        if (n == key) return v;
    return std::nullopt;
}

std::optional<std::string> FakeDirectory::Request::param(const std::string& name) const
{
    const auto found = params.find(name);
    if (found == params.end()) return std::nullopt;
    return found->second;
}

std::string FakeDirectory::decoded(const std::string& segment)
{
    std::string out;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        // Both digits must be there: "a%2Fb" becomes "a/b", while "%4" or "%zz" is copied as it
        // stands. A plus sign is kept.
        if (segment[i] == '%' && i + 2 < segment.size() && std::isxdigit(static_cast<unsigned char>(segment[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(segment[i + 2]))) {
            out += static_cast<char>(std::stoi(segment.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += segment[i];
        }
    }
    return out;
}

// A body that is not JSON gives a discarded value instead of an exception.
nlohmann::json FakeDirectory::Request::json() const { return nlohmann::json::parse(body, nullptr, false); }

FakeDirectory::Reply FakeDirectory::Reply::json(int status, const nlohmann::json& value)
{
    Reply reply;
    reply.status = status;
    reply.body = value.dump();
    return reply;
}

FakeDirectory::Reply FakeDirectory::Reply::text(int status, std::string body, std::string contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

FakeDirectory::Reply FakeDirectory::Reply::cutOff()
{
    Reply reply;
    reply.delivery = Delivery::cutOff;
    return reply;
}

FakeDirectory::Reply FakeDirectory::Reply::silent()
{
    Reply reply;
    reply.delivery = Delivery::silent;
    return reply;
}

FakeDirectory::Reply& FakeDirectory::Reply::withHeader(std::string name, std::string value)
{
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeDirectory::FakeDirectory() : m_impl(std::make_unique<Impl>())
{
    // The plain pointer stays valid because the destructor joins the server's thread before Impl
    // is destroyed.
    auto serve = [impl = m_impl.get()](const httplib::Request& in, httplib::Response& out) { impl->serve(in, out); };
    // One request per connection: a worker parked on an idle keep-alive
    // connection would hold up stopping the server.
    m_impl->server.set_keep_alive_max_count(1);
    m_impl->server.Get(".*", serve);
    m_impl->server.Post(".*", serve);
    m_impl->server.Put(".*", serve);
    m_impl->server.Patch(".*", serve);
    m_impl->server.Delete(".*", serve);
    // The system picks a free port, so several directories can run side by side.
    m_port = m_impl->server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) throw std::runtime_error("the fake directory could not bind to 127.0.0.1");
    // The socket is already listening, so early connections simply queue; but
    // stop() only reaches a running accept loop, so wait until it runs.
    m_impl->thread = std::thread([impl = m_impl.get()] {
        impl->server.listen_after_bind();
        impl->loopEnded = true;
    });
    while (!m_impl->server.is_running() && !m_impl->loopEnded) std::this_thread::yield();
}

FakeDirectory::~FakeDirectory()
{
    {
        std::lock_guard guard(m_impl->stoppingMutex);
        // Must come before stop and join: a worker still waiting on a silent or held reply would
        // keep the join from ending. Setting it under the lock keeps a waiter from missing the
        // wake-up.
        m_impl->stopping = true;
    }
    m_impl->stoppingChanged.notify_all();
    m_impl->server.stop();
    if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::string FakeDirectory::baseText() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakeDirectory::on(const std::string& method, const std::string& pathPattern, Handler handler)
{
    std::lock_guard guard(m_impl->mutex);
    // A malformed pattern throws here, in the test's own thread, not while a request is served.
    m_impl->routes.push_back({method, std::regex(pathPattern), std::move(handler)});
}

void FakeDirectory::script(const std::string& method, const std::string& path, std::vector<Reply> replies)
{
    std::lock_guard guard(m_impl->mutex);
    // Replaces an earlier script for the same method and path and starts from its first reply. An
    // empty list lets the handlers answer again.
    m_impl->scripts[{method, path}] = Impl::Script{std::move(replies), 0};
}

void FakeDirectory::scriptOnce(const std::string& method, const std::string& path, std::vector<Reply> replies)
{
    std::lock_guard guard(m_impl->mutex);
    m_impl->scripts[{method, path}] = Impl::Script{std::move(replies), 0, true};
}

void FakeDirectory::afterApplying(const std::string& method, const std::string& path, Reply::Delivery delivery)
{
    std::lock_guard guard(m_impl->mutex);
    // Holds for every later request that a handler answers, until set again; scripted replies keep
    // their own delivery.
    m_impl->applied[{method, path}] = delivery;
}

void FakeDirectory::releaseHeld()
{
    {
        std::lock_guard guard(m_impl->stoppingMutex);
        m_impl->released = true;
    }
    m_impl->stoppingChanged.notify_all();
}

std::vector<FakeDirectory::Request> FakeDirectory::requests() const
{
    std::lock_guard guard(m_impl->mutex);
    // A copy, so the caller can read it while more requests arrive.
    return m_impl->log;
}

std::vector<FakeDirectory::Request> FakeDirectory::requestsTo(const std::string& path) const
{
    std::lock_guard guard(m_impl->mutex);
    std::vector<Request> out;
    // Compares the path without the query, and takes any method.
    std::copy_if(m_impl->log.begin(), m_impl->log.end(), std::back_inserter(out),
                 [&path](const Request& r) { return r.path == path; });
    return out;
}

void FakeDirectory::clearLog()
{
    std::lock_guard guard(m_impl->mutex);
    // Routes stay, and scripts keep their place.
    m_impl->log.clear();
}

void FakeDirectory::withState(const std::function<void(State&)>& f)
{
    std::lock_guard guard(m_impl->stateMutex);
    // No handler runs during `f`, so `f` must not wait for a reply from one, nor call withState
    // again.
    f(m_impl->state);
}

} // namespace velmora::testing

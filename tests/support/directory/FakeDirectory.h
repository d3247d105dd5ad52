#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// An HTTP directory on 127.0.0.1 at an ephemeral port, for tests. It logs
// every request, answers scripted replies per route, and dispatches the rest
// to handlers registered per method and path pattern, which share one
// in-memory state. Started by the constructor, stopped by the destructor.
class FakeDirectory {
public:
    // One request as it arrived.
    struct Request {
        std::string method;
        std::string path;   // decoded path, e.g. "/api/resolve/ab12"
        std::string rawPath; // the path as sent, escapes kept
        std::string target; // the raw request target, escapes and query kept
        std::string query;  // the raw query text after "?", empty when none
        std::multimap<std::string, std::string> params; // decoded query items
        std::vector<std::pair<std::string, std::string>> headers; // names lower-cased, in arrival order
        std::string body;

        std::optional<std::string> header(const std::string& name) const;
        bool hasHeader(const std::string& name) const { return header(name).has_value(); }
        std::optional<std::string> param(const std::string& name) const;
        nlohmann::json json() const; // the body as JSON (discarded value when unreadable)
    };

    // One answer: any status, headers and body, and how it arrives.
    struct Reply {
        // Whole; the status line and headers, then the connection closes
        // with the body unsent, as a lost connection ends; or nothing at all
        // while the directory runs, so that the client's own time-out ends
        // the wait; or whole, but only once the test lets held answers go.
        enum class Delivery { whole, cutOff, silent, held };

        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string contentType = "application/json";
        Delivery delivery = Delivery::whole;

        static Reply json(int status, const nlohmann::json& value);
        static Reply text(int status, std::string body, std::string contentType = "text/plain");
        // A 200 whose body never comes.
        static Reply cutOff();
        // No answer at all.
        static Reply silent();
        Reply& withHeader(std::string name, std::string value);
    };

    // Shared state for stateful endpoints: a JSON document and its lock.
    // Handlers run with the lock held, so they may read and write freely.
    struct State {
        nlohmann::json data = nlohmann::json::object();
    };

    // `match` holds the path pattern's groups, taken from the raw path so that
    // an escaped "/" stays inside its segment; decode them with `decoded`.
    using Handler = std::function<Reply(const Request&, const std::smatch& match, State& state)>;

    FakeDirectory();
    ~FakeDirectory();
    FakeDirectory(const FakeDirectory&) = delete;
    FakeDirectory& operator=(const FakeDirectory&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string baseText() const;

    // Registers a handler for a method and a regular expression matched
    // against the whole raw path (e.g. "/api/marks/([^/]+)/roster"). Later
    // registrations are tried first, so a test can override an endpoint.
    void on(const std::string& method, const std::string& pathPattern, Handler handler);

    // Scripted answers for an exact method and path: each request takes the
    // next reply; the last one repeats. Scripts are tried before handlers.
    void script(const std::string& method, const std::string& path, std::vector<Reply> replies);
    void script(const std::string& method, const std::string& path, Reply reply)
    {
        script(method, path, std::vector<Reply>{std::move(reply)});
    }

    // Scripted answers that are used up: each request takes the next reply,
    // and once they are all taken the handlers answer again, as a directory
    // that fails for a while and then recovers.
    void scriptOnce(const std::string& method, const std::string& path, std::vector<Reply> replies);

    // The requests to an exact method and path are handled as usual (so the
    // directory applies what they ask), and their answers then arrive as
    // `delivery` says: a directory that changed what it holds and whose
    // answer is lost, never comes, or is slow.
    void afterApplying(const std::string& method, const std::string& path, Reply::Delivery delivery);
    // Answers held so far, and those held from now on, go.
    void releaseHeld();

    // A path segment with its "%XX" escapes decoded.
    static std::string decoded(const std::string& segment);

    // Everything received so far, in order.
    std::vector<Request> requests() const;
    std::vector<Request> requestsTo(const std::string& path) const;
    void clearLog();

    // Runs `f` on the shared state under its lock.
    void withState(const std::function<void(State&)>& f);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace velmora::testing

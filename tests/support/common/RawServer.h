#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace velmora::testing {

// A server on 127.0.0.1 at an ephemeral port for answers that a well-behaved
// fake cannot give: a broken status line, a body that never ends or trickles.
// Each connection's request is read up to its blank line, `head` is sent as
// it stands, then `write` may send more on the socket; a writer must end by
// itself (bounded loops), which it does at the latest when the client goes
// away and a send fails. Sockets time out after a few seconds, so a silent
// client cannot hold the server either. Stops when destroyed.
class RawServer {
public:
    using Writer = std::function<void(int socket)>;

    explicit RawServer(std::string head, Writer write = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>".
    std::string base() const;

    // Sends all of it; false once the client has gone.
    static bool send(int socket, const void* data, std::size_t size);
    static bool send(int socket, std::string_view text) { return send(socket, text.data(), text.size()); }

private:
    void serve();

    std::string m_head;
    Writer m_write;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A port on 127.0.0.1 that refuses every connection, held bound (and never
// listened on) for the object's life. A port a server had and let go would do
// only until another test running at the same time is given it and answers.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // "http://127.0.0.1:<port>".
    std::string base() const;

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace velmora::testing

/*
 * Serves raw bytes over loopback TCP, and holds a port that refuses connections. RawServer's
 * constructor binds and listens before it starts one thread, which takes clients one after
 * another: it reads the request, sends the head, runs the writer and closes the socket. ClosedPort
 * binds in the same way but stops short of listening.
 */
#include "tests/support/common/RawServer.h"

#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace velmora::testing {

RawServer::RawServer(std::string head, Writer write) : m_head(std::move(head)), m_write(std::move(write))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, which lets the kernel choose a free one; getsockname then reads back
    // which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (m_listener >= 0) ::close(m_listener);
        throw std::runtime_error("no listening socket");
    }
    m_port = ntohs(address.sin_port);
    // Started last, once the listener is ready and nothing after it can throw.
    m_thread = std::thread([this] { serve(); });
}

RawServer::~RawServer()
{
    // The flag goes first, then shutdown wakes a blocked accept4. The listener is closed only
    // after the join, so the thread never uses a descriptor number that has been given out again.
    m_stopping = true;
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string RawServer::base() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

bool RawServer::send(int socket, const void* data, std::size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that
        // would end the tests. A send may be partial: 4 of 10 bytes taken leaves 6 for the next
        // round.
        const ssize_t n = ::send(socket, p, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void RawServer::serve()
{
    while (!m_stopping) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        // Five seconds for each single receive or send, not for the connection as a whole.
        const timeval limit{5, 0};
        ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::string request;
        char buffer[4096];
        // The whole text is searched each time, so a blank line split between two reads is still
        // found.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // The writer runs only once the whole head has gone out, and leaves closing the socket to
        // this loop.
        if (send(client, m_head) && m_write) m_write(client);
        ::close(client);
    }
}

ClosedPort::ClosedPort() : m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof bound;
    const bool held = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
                      ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &size) == 0;
    if (!held) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        if (m_socket >= 0) ::close(m_socket);
        throw std::runtime_error("no port to hold closed");
    }
    m_port = ntohs(bound.sin_port);
}

ClosedPort::~ClosedPort() { ::close(m_socket); }

std::string ClosedPort::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

} // namespace velmora::testing

#include "tests/support/common/RawServer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace { namespace VELMORA_UNITY_ID {

using velmora::testing::ClosedPort;

sockaddr_in loopback(const std::string& base)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(base.substr(base.rfind(':') + 1))));
    return address;
}

// errno of connecting (or binding) a fresh socket to the address; 0 if it worked.
int tryOn(const sockaddr_in& address, bool bind)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto* raw = reinterpret_cast<const sockaddr*>(&address);
    const int result = bind ? ::bind(socket, raw, sizeof address) : ::connect(socket, raw, sizeof address);
    const int error = result == 0 ? 0 : errno;
    ::close(socket);
    return error;
}

// While it lives, the port refuses connections and no server can be given it.
TEST(ClosedPortTest, RefusesConnectionsAndKeepsItsPortFromOtherServers)
{
    const ClosedPort closed;
    ASSERT_EQ(closed.base().rfind("http://127.0.0.1:", 0), 0u) << closed.base();
    const sockaddr_in address = loopback(closed.base());
    EXPECT_EQ(tryOn(address, false), ECONNREFUSED);
    EXPECT_EQ(tryOn(address, true), EADDRINUSE);
    EXPECT_EQ(tryOn(address, false), ECONNREFUSED);
}

}} // namespace

// Answers a hostile or broken directory could send, driven through every
// reading endpoint over real HTTP: each ends as a value or as one of the
// library's failures (derived from Error, with its sentence), never as a
// crash or as the JSON parser's own exception.
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Directory/JoinOffers.h"
#include "VelmoraVault/Directory/MarkEndpoints.h"
#include "VelmoraVault/Directory/RotationEndpoints.h"

#include "TestDoubles.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using velmora::testing::RawServer;
using velmora::testing::RecordingSleeper;
using Reply = FakeDirectory::Reply;

namespace {

const Date kNow{1'797'051'600};
const std::string kLocator = "0123456789abcdef";
const Uuid kEntry = *Uuid::parse("6f1c1b8e-3a52-4f0e-9d55-8c1f0b2a7e41");

struct Harness {
    FakeDirectory fake;
    FixedClock clock{kNow};
    RecordingSleeper sleeper{clock};
    std::shared_ptr<DirectoryClient::Pacer> pacer = std::make_shared<DirectoryClient::Pacer>(1.0, 0, clock);
    DirectoryClient client{*Url::parse(fake.baseText()), VelmoraHTTP::session(), pacer, clock, sleeper};
};

// One reading endpoint: the route its request takes and the call.
struct Endpoint {
    const char* name;
    const char* method;
    std::string path;
    std::function<void(const DirectoryClient&)> call;
};

std::vector<Endpoint> endpoints()
{
    const Bytes by{1, 2, 3};
    JoinClaimFields claim;
    claim.offerID = "o1";
    JoinBundle bundle;
    bundle.offer.offerID = "o1";
    const std::string marks = "/api/marks/" + kLocator;
    return {
        {"mark", "GET", marks, [](const DirectoryClient& c) { c.mark(kLocator); }},
        {"roster chain", "GET", marks + "/roster", [](const DirectoryClient& c) { c.rawChain(kLocator); }},
        {"device list", "GET", marks + "/devices", [](const DirectoryClient& c) { c.devices(kLocator); }},
        {"signed device list", "GET", marks + "/devices",
         [by](const DirectoryClient& c) { c.devices(kLocator, by, "1", by); }},
        {"evidence", "GET", marks + "/devices/" + kEntry.lowerText() + "/evidence",
         [](const DirectoryClient& c) { c.evidence(kLocator, kEntry); }},
        {"hold", "GET", marks + "/roster/hold", [by](const DirectoryClient& c) { c.hold(kLocator, by, "1", by); }},
        {"rotations", "GET", marks + "/rotations",
         [by](const DirectoryClient& c) { c.rotations(kLocator, by, "1", by); }},
        {"device keys", "GET", marks + "/device-keys", [](const DirectoryClient& c) { c.deviceKeyRows(kLocator); }},
        {"statement", "POST", marks + "/device-statements",
         [by](const DirectoryClient& c) { c.postStatement(kLocator, DeviceStatementFields{}, by, std::nullopt); }},
        {"post offer", "POST", "/api/join/offers", [bundle](const DirectoryClient& c) { c.postOffer(bundle); }},
        {"fetched offer", "GET", "/api/join/offers/by-pairing/abc", [](const DirectoryClient& c) { c.offer("abc"); }},
        {"claim", "POST", "/api/join/offers/o1/claim", [claim, by](const DirectoryClient& c) { c.claim(claim, by); }},
        {"offer status", "GET", "/api/join/offers/o1", [by](const DirectoryClient& c) { c.offerStatus("o1", by); }},
        {"claimer progress", "GET", "/api/join/offers/o1/claimer",
         [by](const DirectoryClient& c) { c.claimerProgress("o1", by); }},
    };
}

std::string nested(std::size_t levels, const std::string& inner = "1")
{
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// What one call ended in: "value", "failure: <sentence>", or "escaped: ...".
std::string outcome(const std::function<void()>& call)
{
    try {
        call();
        return "value";
    } catch (const Error& error) {
        return "failure: " + error.sentence();
    } catch (const std::exception& other) {
        return std::string("escaped: ") + other.what();
    }
}

} // namespace

TEST(HostileAnswers, DeeplyNestedBodiesFailOnEveryEndpoint)
{
    // About 200 KB of brackets, 100,000 levels: far beyond any answer, deep
    // enough to exhaust the stack of any reader that recurses on it.
    const std::string deep = nested(100000);
    // The same depth inside the very members each endpoint goes on to read,
    // copy or write out: the held version, a rotation, an offer, a claim, an
    // acceptance, a device.
    const std::string deepInObject = R"({"mark":{"locator":)" + deep + R"(},"hold":{"id":"h","roster":)" + deep
                                     + R"(},"rotations":[{"id":"r","roster":)" + deep + R"(}],"offer":)" + deep
                                     + R"(,"claim":)" + deep + R"(,"accept":)" + deep + R"(,"state":"open","devices":[{"entry_id":)"
                                     + deep + R"(}],"custody":)" + deep + "}";
    for (const Endpoint& e : endpoints()) {
        for (const std::string* body : {&deep, &deepInObject}) {
            SCOPED_TRACE(std::string(e.name) + (body == &deep ? " (array)" : " (in an object)"));
            Harness h;
            h.fake.script(e.method, e.path, Reply::text(200, *body, "application/json"));
            const std::string result = outcome([&] { e.call(h.client); });
            EXPECT_EQ(result.rfind("failure: ", 0), 0u) << result;
        }
    }
}

TEST(HostileAnswers, DeeplyNestedRefusalKeepsOnlyItsFields)
{
    Harness h;
    const std::string body = R"({"error":"busy","detail":{"code":"slow","deep":)" + nested(100000) + "}}";
    for (const Endpoint& e : endpoints()) {
        SCOPED_TRACE(e.name);
        h.fake.script(e.method, e.path, Reply::text(503, body, "application/json"));
        try {
            e.call(h.client);
            ADD_FAILURE() << "no refusal";
        } catch (const DirectoryClient::Refusal& refusal) {
            EXPECT_EQ(refusal.status, 503);
            // A body the reader refuses reports nothing but its status.
            EXPECT_EQ(refusal.error, "");
            EXPECT_EQ(refusal.code, std::nullopt);
            EXPECT_TRUE(refusal.detail.empty());
        }
    }
    // Nesting within the reader's bound still reads as a refusal body.
    h.fake.script("GET", "/api/marks/" + kLocator, Reply::text(503, R"({"error":"busy","x":)" + nested(500) + "}"));
    try {
        h.client.mark(kLocator);
        ADD_FAILURE() << "no refusal";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.error, "busy");
    }
}

TEST(HostileAnswers, MalformedBodiesEndAsTheLibrarysFailures)
{
    const char* bodies[] = {
        R"({"mark":{"locator":"ab)",         // cut off inside a text
        R"({"devices":[{"entry_id":"a"},)",  // cut off inside a list
        "{\"devices\": tru}",                // not a literal
        "<html>502 Bad Gateway</html>",      // not JSON at all
        "",                                  // nothing
        R"({"version":1e309})",              // beyond a double
        R"({"mark":{"locator":"0123456789abcdef","public_key":-1e400}})",
        R"({"devices":[],"version":18446744073709551616})", // beyond 64 bits
        "{\"a\":\"\xff\xfe\"}",              // not UTF-8
        R"({"a":"\ud800"})",                 // a lone surrogate
        "[1,2,3] trailing",
    };
    for (const Endpoint& e : endpoints()) {
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(e.name) + ": " + body);
            Harness h;
            h.fake.script(e.method, e.path, Reply::text(200, body, "application/json"));
            const std::string result = outcome([&] { e.call(h.client); });
            EXPECT_NE(result.rfind("escaped: ", 0), 0u) << result;
        }
    }
}

namespace {

std::string gzipOfZeros(std::size_t size)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> zeros(1 << 20, '0');
    std::string out;
    unsigned char buffer[1 << 16];
    std::size_t left = size;
    int flush = Z_NO_FLUSH;
    do {
        const std::size_t chunk = std::min(left, zeros.size());
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(chunk);
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer), sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(HostileAnswers, BodiesBeyondTheBoundEndAsAFailure)
{
    const auto tooLarge = [](const std::string& base) {
        DirectoryClient client(*Url::parse(base));
        try {
            client.get("api/marks/" + kLocator);
            ADD_FAILURE() << "a body beyond the bound was read";
        } catch (const URLError& error) {
            EXPECT_EQ(error.code(), URLError::dataLengthExceedsMaximum);
            EXPECT_EQ(error.sentence(), "The server's answer is larger than this app accepts.");
        }
    };

    // 32 KB of gzip that would unpack to 64 MiB.
    const std::string bomb = gzipOfZeros(std::size_t(64) << 20);
    ASSERT_LT(bomb.size(), std::size_t(1) << 20);
    {
        RawServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
                         "Content-Length: " + std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n",
                         [&](int socket) { RawServer::send(socket, bomb.data(), bomb.size()); });
        tooLarge(server.base());
    }
    // A body that never ends is cut off at the bound, not held until the
    // request's time-out.
    {
        RawServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n",
                         [](int socket) {
                             const std::string chunk(1 << 16, ' ');
                             // Far past the bound; the client hangs up long before.
                             for (int i = 0; i < 4096 && RawServer::send(socket, chunk.data(), chunk.size()); ++i) {
                             }
                         });
        tooLarge(server.base());
    }
    // Just under the bound still reads.
    {
        const std::string body = "\"" + std::string(VelmoraHTTP::maxBodyBytes - 2, 'a') + "\"";
        RawServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                             + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n",
                         [&](int socket) { RawServer::send(socket, body.data(), body.size()); });
        DirectoryClient client(*Url::parse(server.base()));
        EXPECT_EQ(client.get("api/x").size(), VelmoraHTTP::maxBodyBytes);
    }
}

} } // namespace

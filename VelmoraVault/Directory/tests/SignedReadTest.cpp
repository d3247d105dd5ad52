#include "VelmoraVault/Directory/SignedRead.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Bytes;
using velmora::Date;
using velmora::FixedClock;
using velmora::HTTPRequest;
using velmora::SignedRead;
using velmora::Url;
using velmora::testing::FakeDirectory;

namespace {

// Signs with fixed bytes and keeps what it was asked to sign.
class RecordingSigner final : public SignedRead::Signer {
public:
    explicit RecordingSigner(Bytes signature) : m_signature(std::move(signature)) {}
    Bytes sign(const Bytes& message, const std::string& prompt) override
    {
        messages.push_back(message);
        prompts.push_back(prompt);
        return m_signature;
    }
    std::vector<Bytes> messages;
    std::vector<std::string> prompts;

private:
    Bytes m_signature;
};

class RefusingSigner final : public SignedRead::Signer {
public:
    Bytes sign(const Bytes&, const std::string&) override { throw velmora::Error("denied"); }
};

// A DER signature of 70 bytes whose base64 holds "+" and "/" (0xFB 0xFF).
Bytes derSignature()
{
    Bytes sig(70, 0xFB);
    sig[0] = 0x30;
    sig[1] = 0xFF;
    return sig;
}

} // namespace

TEST(SignedRead, HeaderForms)
{
    struct Case {
        const char* name;
        std::int64_t time;
        Bytes signature;
        std::optional<std::string> signer;
        std::string at;
        std::string sig;
    };
    const Case cases[] = {
        {"no signer", 1797051600, {0xFB, 0xFF}, std::nullopt, "1797051600", "-_8"},
        {"signer named", 0, {0x00}, "0123456789abcdef", "0", "AA"},
        {"before 1970", -5, {}, std::nullopt, "-5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPRequest request;
        SignedRead::authorise(request, c.time, c.signature, c.signer);
        EXPECT_EQ(request.header("x-velmora-at"), c.at);
        EXPECT_EQ(request.header("x-velmora-sig"), c.sig);
        EXPECT_EQ(request.header("x-velmora-by"), c.signer);
        EXPECT_EQ(request.headers.size(), c.signer ? 3u : 2u);
    }

    HTTPRequest request;
    SignedRead::authorise(request, 1, derSignature(), std::nullopt);
    const std::string sig = *request.header("x-velmora-sig");
    EXPECT_EQ(sig.size(), 94u);
    EXPECT_EQ(sig.find_first_of("=+/"), std::string::npos);
    EXPECT_EQ(velmora::base64URLDecodeStrict(sig), derSignature());

    // A second authorisation replaces the first; an earlier signer stays.
    request.setHeader("X-Velmora-By", "earlier");
    SignedRead::authorise(request, 2, {0x01}, std::nullopt);
    EXPECT_EQ(request.header("x-velmora-at"), "2");
    EXPECT_EQ(request.header("x-velmora-by"), "earlier");
    EXPECT_EQ(request.headers.size(), 3u);
}

TEST(SignedRead, TheHeaderTimeIsTheStatementTime)
{
    FixedClock clock(Date{1797051600.999});
    RecordingSigner signer(derSignature());

    const auto bindings = SignedRead::bindings("0123456789abcdef", signer, clock, "Read your agreements");
    EXPECT_EQ(bindings.at, 1797051600);
    ASSERT_EQ(signer.messages.size(), 1u);
    EXPECT_EQ(signer.messages[0], velmora::Canonical::bindingsReadBytes("0123456789abcdef", 1797051600));
    EXPECT_EQ(signer.prompts[0], "Read your agreements");
    const auto statement = nlohmann::json::parse(signer.messages[0]);
    EXPECT_EQ(statement.back(), "1797051600");

    const auto result = SignedRead::result("req-1", "0123456789abcdef", signer, clock, "Read the answer");
    ASSERT_EQ(signer.messages.size(), 2u);
    EXPECT_EQ(signer.messages[1], velmora::Canonical::resultReadBytes("req-1", "0123456789abcdef", 1797051600));

    // Over the wire, as the directory receives it.
    FakeDirectory fake;
    fake.script("GET", "/api/requests/req-1/result", FakeDirectory::Reply::json(200, {{"status", "answered"}}));
    const HTTPRequest request =
        SignedRead::request(*Url::parse(fake.baseText() + "/api/requests/req-1/result"), result, "0123456789abcdef");
    EXPECT_EQ(velmora::VelmoraHTTP::session().send(request).status, 200);
    const auto log = fake.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("x-velmora-at"), "1797051600");
    EXPECT_EQ(log[0].header("x-velmora-sig"), velmora::base64URLString(derSignature()));
    EXPECT_EQ(log[0].header("x-velmora-by"), "0123456789abcdef");
}

TEST(SignedRead, ARefusedSignatureMakesNoRequest)
{
    FixedClock clock(Date{1797051600});
    RefusingSigner signer;
    EXPECT_THROW(SignedRead::bindings("0123456789abcdef", signer, clock, "Read"), velmora::Error);
}

} } // namespace

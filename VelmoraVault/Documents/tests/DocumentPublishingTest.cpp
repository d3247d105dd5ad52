/*
 * Checks how a signed document is published to a directory, withdrawn and fetched, and which short
 * sentence each failure becomes. The statement functions build the exact bytes to be signed;
 * publish and unpublish then take the finished signature and send it, and checkAnswer turns a bad
 * status into a Failure. The tests run against a FakeDirectory that answers each path as scripted
 * and keeps the requests, so both sides of an exchange can be checked. What a call throws goes
 * through failureText by way of fragmentOf.
 */
#include "VelmoraVault/Documents/DocumentPublishing.h"

#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/common/RawServer.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora {
namespace { namespace VELMORA_UNITY_ID {

using testing::ClosedPort;
using testing::FakeDirectory;
using Reply = FakeDirectory::Reply;
namespace Publishing = DocumentPublishing;

// One fixed time for signing and for requests, so the expected statements can be written out in
// full.
constexpr const char* kAt = "2025-05-01T12:00:00Z";

// Signs a small draft with a key that is generated on the first call and kept for the rest of the
// run.
SignedDocument record()
{
    static const test::TestKey key = test::TestKey::generate();
    const DocumentDraft draft = DocumentDraft::make(bytesOf("%PDF lease"), {"Lease\nRent"}, std::nullopt);
    SignedDocument d = SignedDocument::sign(draft, "0123456789abcdef", "entry", "none", kAt,
                                            [](const Bytes& m) { return key.signDER(m); });
    // Replaced after signing, so it is no longer derived from the file's hash. The fixed
    // upper-case digits let request paths be written out and show whether a call changes their
    // case.
    d.code = "9AEC2EC9588BBB27";
    return d;
}

// The fragment for whatever `call` throws.
std::string fragmentOf(const std::function<void()>& call)
{
    // Catches every std::exception, not just Failure, because failureText has to give a sentence
    // for the others too.
    try {
        call();
    } catch (const std::exception& e) {
        return Publishing::failureText(e);
    }
    return "no failure";
}

// The base ends in a slash, yet requests arrive at /api/documents with no doubled slash.
Url baseOf(const FakeDirectory& fake) { return *Url::parse(fake.baseText() + "/"); }

TEST(DocumentPublishingTest, StatementHashReadsEitherBase64Form)
{
    SignedDocument d = record();
    // Five statement bytes need two "=" in standard base64.
    const Bytes statement = bytesOf("abcde");
    d.statement_b64url = base64URLString(statement);
    // Five bytes take seven characters without padding, and 7 % 4 is 3, so this text does lack the
    // padding that brings the standard form to eight.
    ASSERT_EQ(d.statement_b64url.size() % 4, 3u);
    EXPECT_EQ(Publishing::statementSHA256(d), Canonical::sha256Hex(statement));
    d.statement_b64url = base64String(statement);
    EXPECT_EQ(Publishing::statementSHA256(d), Canonical::sha256Hex(statement));
    d.statement_b64url = "not base64!";
    EXPECT_EQ(Publishing::statementSHA256(d), std::nullopt);
    // Both statements carry the statement's hash, so when it cannot be computed there is nothing
    // to sign.
    EXPECT_EQ(Publishing::publishStatement(d, kAt), std::nullopt);
    EXPECT_EQ(Publishing::unpublishStatement(d, "http://x", kAt), std::nullopt);
}

TEST(DocumentPublishingTest, Statements)
{
    const SignedDocument d = record();
    const std::string hash = *Publishing::statementSHA256(d);
    // A signature covers exact bytes, so the order of the items and the absence of spaces are part
    // of the format. The label in front differs between publishing and unpublishing, so a
    // signature for one does not fit the other.
    EXPECT_EQ(textOf(*Publishing::publishStatement(d, kAt)),
              "[\"velmora/document-publish/v1\",\"0123456789abcdef\",\"" + d.doc_sha256 + "\",\"" + hash + "\",\"" +
                  kAt + "\"]");
    // This statement names the directory's address and leaves out the file's hash, which ties a
    // withdrawal to one directory.
    EXPECT_EQ(textOf(*Publishing::unpublishStatement(d, "https://directory.velmora.id", kAt)),
              "[\"velmora/document-unpublish/v1\",\"https://directory.velmora.id\",\"0123456789abcdef\",\"" + hash +
                  "\",\"" + kAt + "\"]");

    const auto body = Publishing::publishBody(d, kAt, Bytes{0xfb, 0xff});
    // The bytes fb ff split into the six-bit values 62, 63 and 60, which are "-", "_" and "8" in
    // the URL alphabet. Standard base64 would give "+/8=", so this pins both the alphabet and the
    // missing padding.
    EXPECT_EQ(body.at("signature"), "-_8");
    EXPECT_EQ(body.at("signed_at"), kAt);
    EXPECT_EQ(SignedDocument::fromJSON(body.at("record")), d);
}

TEST(DocumentPublishingTest, RefusalsBecomeFragments)
{
    FakeDirectory fake;
    // A known code decides the sentence, looked for inside detail first and then at the top level.
    // With no usable code the status decides: from 500 up the directory had a problem, below that
    // it refused.
    struct Case {
        Reply reply;
        std::string fragment;
        const char* why;
    } cases[] = {
        {Reply::json(400, {{"detail", {{"code", "not-fresh"}}}, {"code", "other"}}), "this phone's clock is off",
         "the code inside detail wins"},
        {Reply::json(429, {{"detail", "slow down"}, {"code", "rate-limited"}}),
         "too many at once; it will be tried again", "detail a text: the top-level code"},
        {Reply::text(503, "<html>down</html>", "text/html"), "the directory had a problem", "503, not JSON"},
        {Reply::text(409, ""), "the directory refused it", "409, empty"},
        {Reply::json(499, {{"code", "odd"}}), "the directory refused it", "499 is below 500"},
        {Reply::json(500, {{"detail", {{"code", 7}}}}), "the directory had a problem", "a code that is no text"},
        {Reply::text(300, ""), "the directory refused it", "300 is no success"},
        {Reply::text(204, ""), "no failure", "204 without a body succeeds"},
    };
    const SignedDocument d = record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Both paths get the same reply, so each row also shows that publishing and unpublishing
        // judge an answer alike.
        fake.script("POST", "/api/documents", c.reply);
        fake.script("POST", "/api/documents/9AEC2EC9588BBB27/unpublish", c.reply);
        EXPECT_EQ(fragmentOf([&] { Publishing::publish(d, kAt, Bytes{1}, baseOf(fake)); }), c.fragment);
        EXPECT_EQ(fragmentOf([&] { Publishing::unpublish(d, kAt, Bytes{1}, baseOf(fake)); }), c.fragment);
    }

    // What was sent: JSON with the declared content type, the code as stored.
    const auto sent = fake.requestsTo("/api/documents/9AEC2EC9588BBB27/unpublish");
    // Stops here if nothing was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().header("content-type"), "application/json");
    EXPECT_EQ(sent.back().json()["statement_sha256"], *Publishing::statementSHA256(d));
    EXPECT_EQ(sent.back().json()["locator"], "0123456789abcdef");
    // The single byte 01 is "AQ" in base64 without its padding.
    EXPECT_EQ(sent.back().json()["signature"], "AQ");
    EXPECT_EQ(sent.back().json()["at"], kAt);
    EXPECT_FALSE(sent.back().json().contains("audience"));
}

TEST(DocumentPublishingTest, AnswersOutsideTwoHundredsAreRefused)
{
    struct Case {
        int status;
        bool passes;
    } cases[] = {{199, false}, {200, true}, {204, true}, {299, true}, {300, false}, {0, true}};
    // Tests both edges of 200 to 299. A status of 0, which no HTTP server sends, passes as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HTTPResponse response;
        response.status = c.status;
        if (c.passes) {
            EXPECT_NO_THROW(Publishing::checkAnswer(response));
        } else {
            try {
                Publishing::checkAnswer(response);
                // If checkAnswer returned without throwing, nothing else in this branch would
                // report it.
                ADD_FAILURE() << "passed";
            } catch (const Publishing::Failure& f) {
                EXPECT_EQ(f, Publishing::Failure::refused(c.status, std::nullopt));
            }
        }
    }
}

TEST(DocumentPublishingTest, OtherFailures)
{
    // A port nobody listens on.
    const ClosedPort nobody;
    const Url closed = *Url::parse(nobody.base() + "/");
    const SignedDocument d = record();
    EXPECT_EQ(fragmentOf([&] { Publishing::publish(d, kAt, Bytes{1}, closed); }), "the directory could not be reached");
    EXPECT_EQ(fragmentOf([&] { Publishing::fetch("9aec2ec9588bbb27", closed); }), "the directory could not be reached");

    FakeDirectory fake;
    SignedDocument broken = d;
    broken.statement_b64url = "!!";
    EXPECT_EQ(fragmentOf([&] { Publishing::unpublish(broken, kAt, Bytes{1}, baseOf(fake)); }),
              "the record could not be read");
    // The statement's hash is worked out before the request goes out, so the failure comes first.
    EXPECT_TRUE(fake.requests().empty()) << "nothing is sent for an unreadable record";
    // An exception that is not a Failure gets a general sentence; its own text is not shown.
    EXPECT_EQ(fragmentOf([] { throw std::runtime_error("encoding"); }), "it could not be sent");
}

TEST(DocumentPublishingTest, FetchedAnswers)
{
    FakeDirectory fake;
    const SignedDocument d = record();
    // The record travels as JSON text inside the JSON answer, so it is parsed separately, when
    // signedDocument is called. That is why the record "{" below spoils only its own entry and not
    // the list.
    const std::string recordText = textOf(d.jsonData());
    const nlohmann::json full = {{"locator", "0123456789abcdef"}, {"entry_id", "entry"},
                                 {"statement_sha256", "ab"},      {"signed_at", kAt},
                                 {"published_at", kAt},           {"holds", true},
                                 {"problem", nullptr},            {"record", recordText},
                                 {"extra", 1}};
    // Either field may be absent, and problem may also be null as in full; each reads as nullopt.
    // The unknown field "extra" is ignored.
    nlohmann::json bare = full;
    bare.erase("published_at");
    bare.erase("problem");
    nlohmann::json broken = full;
    broken["record"] = "{";
    fake.script("GET", "/api/documents/9aec2ec9588bbb27",
                Reply::json(200, {{"code", "9aec2ec9588bbb27"}, {"statements", {full, bare, broken}}}));

    // Asked for in upper case, the code is put into the path in lower case.
    const PublishedDocuments got = Publishing::fetch("9AEC2EC9588BBB27", baseOf(fake));
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].path, "/api/documents/9aec2ec9588bbb27");
    ASSERT_EQ(got.statements.size(), 3u);
    EXPECT_EQ(got.statements[0].published_at, kAt);
    EXPECT_TRUE(got.statements[0].holds);
    EXPECT_EQ(got.statements[1].published_at, std::nullopt);
    EXPECT_EQ(got.statements[1].problem, std::nullopt);
    EXPECT_EQ(got.statements[0].signedDocument(), d);
    EXPECT_EQ(got.statements[2].signedDocument(), std::nullopt) << "a record that does not read fails nothing else";

    // Unlike published_at, holds is required: an answer without it is refused whole.
    nlohmann::json noHolds = full;
    noHolds.erase("holds");
    // The last row nests 5000 arrays, which has to end as an ordinary failure and not exhaust the
    // stack.
    const std::pair<std::string, Reply> unreadable[] = {
        {"1111111111111111", Reply::json(200, {{"code", "x"}, {"statements", {noHolds}}})},
        {"2222222222222222", Reply::json(200, {{"code", "x"}})},
        {"3333333333333333", Reply::text(200, "not json")},
        {"4444444444444444", Reply::json(200, {{"code", "x"}, {"statements", {{{"holds", "yes"}}}}})},
        {"5555555555555555", Reply::text(200, std::string(5000, '[') + std::string(5000, ']'))},
    };
    for (const auto& [code, reply] : unreadable) {
        SCOPED_TRACE(code);
        fake.script("GET", "/api/documents/" + code, reply);
        // The capture makes a new reference because C++17 does not let a lambda capture a
        // structured binding by name.
        EXPECT_EQ(fragmentOf([&, &code = code] { Publishing::fetch(code, baseOf(fake)); }), "the record could not be read");
    }
}

TEST(DocumentPublishingTest, Audiences)
{
    EXPECT_EQ(rawValue(DocumentAudience::anyoneHoldingThePage), "published");
    EXPECT_EQ(rawValue(DocumentAudience::askMeEachTime), "ask");
    EXPECT_EQ(documentAudience("published"), DocumentAudience::anyoneHoldingThePage);
    EXPECT_EQ(documentAudience("ask"), DocumentAudience::askMeEachTime);
    // Raw values match exactly, case included, and an unknown word gives nullopt, not a default
    // audience.
    EXPECT_EQ(documentAudience("Published"), std::nullopt);
    EXPECT_EQ(documentAudience("private"), std::nullopt);
}

} } // namespace
} // namespace velmora

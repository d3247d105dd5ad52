/*
 * Drives a fake directory through a DirectoryClient in one continuous test. Handlers registered on
 * the fake share its State, so a mark stored by a POST can be read by a later GET. The steps
 * depend on their order, because each registration or script changes what the same path answers
 * next, and the request log checked at the end counts every call made before it.
 */
#include "tests/support/directory/FakeDirectory.h"

#include "VelmoraVault/Directory/DirectoryClient.h"

#include <gtest/gtest.h>

namespace { namespace VELMORA_UNITY_ID {

using velmora::DirectoryClient;
using velmora::Url;
using velmora::testing::FakeDirectory;
using Reply = FakeDirectory::Reply;
using nlohmann::json;

// The fake grows endpoint by endpoint; these are the seams later endpoints use.
TEST(FakeDirectory, StatefulHandlersScriptsAndLog)
{
    FakeDirectory fake;
    // A tiny stateful endpoint pair, as a registration endpoint would be.
    fake.on("POST", "/api/marks", [](const FakeDirectory::Request& request, const auto&, FakeDirectory::State& state) {
        const json body = request.json();
        // The object check comes first, so a body that is an array or a bare value gets a 400
        // before any member is looked up.
        if (!body.is_object() || !body.contains("locator")) return Reply::json(400, {{"error", "no locator"}});
        state.data["marks"][body["locator"].get<std::string>()] = body;
        return Reply::json(201, {{"status", "registered"}});
    });
    fake.on("GET", "/api/marks/([^/]+)", [](const auto&, const std::smatch& m, FakeDirectory::State& state) {
        const std::string locator = FakeDirectory::decoded(m[1].str());
        // Before the first POST the marks member is null, on which contains is false, so an early
        // GET gets a 404.
        if (!state.data["marks"].contains(locator)) return Reply::json(404, {{"error", "unknown mark"}});
        return Reply::json(200, {{"mark", state.data["marks"][locator]}});
    });

    DirectoryClient client(*Url::parse(fake.baseText()));
    const auto [status, answer] = client.post("api/marks", {{"locator", "0123456789abcdef"}}, {{"x-trace", "1"}});
    EXPECT_EQ(status, 201);
    EXPECT_EQ(answer, json({{"status", "registered"}}));
    EXPECT_EQ(json::parse(client.get("api/marks/0123456789abcdef"))["mark"]["locator"], "0123456789abcdef");
    EXPECT_THROW(client.get("api/marks/ffffffffffffffff"), DirectoryClient::Refusal);

    // A later registration is tried first; a script beats both.
    fake.on("GET", "/api/marks/([^/]+)", [](const auto&, const auto&, auto&) { return Reply::json(410, json::object()); });
    try {
        client.get("api/marks/0123456789abcdef");
        ADD_FAILURE() << "the override was not used";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.status, 410);
    }
    fake.script("GET", "/api/marks/0123456789abcdef",
                {Reply::json(200, {{"n", 1}}), Reply::json(200, {{"n", 2}})});
    EXPECT_EQ(json::parse(client.get("api/marks/0123456789abcdef"))["n"], 1);
    EXPECT_EQ(json::parse(client.get("api/marks/0123456789abcdef"))["n"], 2);
    EXPECT_EQ(json::parse(client.get("api/marks/0123456789abcdef"))["n"], 2) << "the last reply repeats";

    fake.withState([](FakeDirectory::State& state) { EXPECT_TRUE(state.data["marks"].contains("0123456789abcdef")); });

    const auto log = fake.requests();
    // One POST, the found and the refused GET, the overridden GET and three scripted ones make 7.
    // The assertion stops the test before log[0] could index an empty list.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/api/marks");
    EXPECT_EQ(log[0].header("X-Trace"), "1");
    EXPECT_EQ(log[0].body, R"({"locator":"0123456789abcdef"})");
    // Five, not six: the GET for ffffffffffffffff went to another path.
    EXPECT_EQ(fake.requestsTo("/api/marks/0123456789abcdef").size(), 5u);

    // Unknown routes answer 404 with an error object.
    try {
        client.get("api/nothing", {{"q", "1"}});
        ADD_FAILURE() << "an unknown route answered";
    } catch (const DirectoryClient::Refusal& refusal) {
        EXPECT_EQ(refusal.status, 404);
        EXPECT_EQ(refusal.error, "not found");
    }
    // The log is fetched again because the earlier copy was taken before this request.
    EXPECT_EQ(fake.requests().back().query, "q=1");
    EXPECT_EQ(fake.requests().back().param("q"), "1");
}

} } // namespace

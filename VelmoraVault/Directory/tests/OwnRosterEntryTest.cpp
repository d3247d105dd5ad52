/*
 * Checks the lookup that asks a directory for a mark's roster chain and returns the id of the
 * acting entry holding a given key. Each test builds a real chain, lets a fake server answer with
 * it or with something worse, and compares the returned text. Every failure, from a bad status to
 * a late answer, ends in the same empty text, so a caller cannot tell the reasons apart.
 */
#include "VelmoraVault/Directory/OwnRosterEntry.h"

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "tests/support/chain/ChainJSON.h"
#include "tests/support/directory/FakeDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using json = nlohmann::json;
using velmora::testing::FakeDirectory;

namespace {

json chainAnswer(const test::ChainBuilder& builder) { return {{"chain", test::chainJSON(builder)}}; }

// A list with one device, a recovery key (an amender that does not act) and
// an entry of a kind this program does not know (inert).
struct World {
    // Declaration order matters: base needs the running fake and path needs the builder's locator.
    // Nothing is served until serve() or a test's own script sets a reply.
    FakeDirectory fake;
    test::ChainBuilder builder{Date{1'700'000'000},
                               {{RosterEntry::Kind::device, "Mac"},
                                {RosterEntry::Kind::recovery, "Kit"},
                                {*RosterEntry::Kind::make("gizmo"), "Thing"}}};
    Url base = *Url::parse(fake.baseText());
    std::string path = "/api/marks/" + builder.locator() + "/roster";

    void serve() { fake.script("GET", path, FakeDirectory::Reply::json(200, chainAnswer(builder))); }
    const test::TestKey& keyAt(std::size_t i) const { return builder.keyOf(builder.idAt(i)); }
    std::string ask(const Bytes& key) const { return ownRosterEntryID(base, builder.locator(), key); }
};

TEST(OwnRosterEntryTest, AnActingEntryGivesItsLowerCaseIdAndNothingElseDoes)
{
    World w;
    w.serve();
    const std::string id = w.ask(w.keyAt(0).publicKeyDER());
    EXPECT_EQ(id, w.builder.idAt(0).lowerText());
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);

    // The same served list gave an id above, so these empty results come from the key's entry and
    // not from the answer.
    EXPECT_EQ(w.ask(w.keyAt(1).publicKeyDER()), "") << "an amender that does not act";
    EXPECT_EQ(w.ask(w.keyAt(2).publicKeyDER()), "") << "an inert entry";
    EXPECT_EQ(w.ask(test::TestKey().publicKeyDER()), "") << "a key on no entry";

    const auto requests = w.fake.requestsTo(w.path);
    ASSERT_EQ(requests.size(), 4u) << "every call fetches the list again";
    EXPECT_FALSE(requests.front().hasHeader("x-velmora-sig"));
}

TEST(OwnRosterEntryTest, AnyFailedAnswerGivesTheEmptyText)
{
    World w;
    const Bytes key = w.keyAt(0).publicKeyDER();
    struct Case {
        const char* why;
        FakeDirectory::Reply reply;
    };
    const test::ChainBuilder stranger;
    // The 203 reply carries the right chain, so only its status can refuse it. The stranger's
    // chain is well formed but belongs to another locator.
    const std::vector<Case> cases = {
        {"not found", FakeDirectory::Reply::json(404, {{"error", "not found"}})},
        {"another status of success", FakeDirectory::Reply::json(203, chainAnswer(w.builder))},
        {"not JSON", FakeDirectory::Reply::text(200, "<html>")},
        {"not a chain", FakeDirectory::Reply::json(200, {{"chain", 3}})},
        {"another mark's chain", FakeDirectory::Reply::json(200, chainAnswer(stranger))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        w.fake.script("GET", w.path, c.reply);
        EXPECT_EQ(w.ask(key), "");
    }
    // Nobody listening.
    EXPECT_EQ(ownRosterEntryID(*Url::parse("http://127.0.0.1:1"), w.builder.locator(), key), "");
}

TEST(OwnRosterEntryTest, AnAnswerAfterThreeSecondsIsNotWaitedFor)
{
    World w;
    const json answer = chainAnswer(w.builder);
    // The right answer, only after the ask has given up: had it been waited
    // for, it would give the id. (A minute at the most, so that the fake can
    // always close.)
    auto given = std::make_shared<std::atomic<bool>>(false);
    // The handler runs on the server's side and may outlast this test's locals, so it holds its
    // own copy of the answer and a share of the flag.
    w.fake.on("GET", w.path, [answer, given](auto&, auto&, auto&) {
        for (int i = 0; i < 6000 && !*given; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return FakeDirectory::Reply::json(200, answer);
    });
    // The flag is set only after this returns. An ask that waited would get the right chain once
    // the 6000 pauses of 10 ms were over, and the id with it.
    EXPECT_EQ(w.ask(w.keyAt(0).publicKeyDER()), "");
    *given = true;
}

} // namespace

} } // namespace

/*
 * Exercises the model that composes and sends a request, against a fake directory and an identity
 * world local to each test. The first test covers change signals and the stored requester name;
 * the second follows one request from picking questions to a declined answer and a fresh start.
 * Futures are awaited by running the event loop, and the sleeper is replaced by one that returns
 * at once, so following a request costs no real time.
 */
#include "Velmora/Requests/AskModel.h"

#include "VelmoraVault/Directory/Sleeper.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Requests/DealtWith.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRequests.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using Canonical::ClaimMode;
using nlohmann::json;

// Counts the waits and never waits.
class CountingSleeper final : public Sleeper {
public:
    // One entry for each call, in seconds, so an empty list proves that no wait was asked for.
    std::vector<double> waits;
    bool sleep(double seconds, std::stop_token) override
    {
        waits.push_back(seconds);
        return true;
    }
};

struct World {
    // The members are complete before this body runs, so the identity world and the fake directory
    // both stand when the key is made. The handlers are installed before registerKey posts to
    // them.
    World()
    {
        testing::FakeMarks::install(fake, SystemClock::shared());
        testing::installRequests(fake, SystemClock::shared());
        IdentityKey::create(PresencePolicy::userPresence);
        mine = registerKey(IdentityKey::load().publicKeyDER());
    }

    Url base() const { return *Url::parse(fake.baseText() + "/"); }

    // Posts the key to the fake directory and works out the locator from the key itself, not from
    // the reply.
    std::string registerKey(const Bytes& key)
    {
        HTTPRequest request;
        request.method = "POST";
        request.url = *Url::parse(fake.baseText() + "/api/marks");
        const std::string body = json{{"public_key", base64URLString(key)}}.dump();
        request.body.assign(body.begin(), body.end());
        VelmoraHTTP::session().send(request);
        return MarkLocator::of(key);
    }

    // Passing no mark leaves meText empty, which makes a model that stands at noMark.
    std::unique_ptr<AskModel> model(std::optional<std::string> me)
    {
        std::optional<QString> meText;
        if (me) meText = QString::fromStdString(*me);
        return std::make_unique<AskModel>(base(), QString::fromStdString(subject), std::nullopt, meText);
    }

    template <typename T>
    T wait(QFuture<T> future)
    {
        // Runs the event loop while waiting; a plain blocking wait would hold up continuations
        // that must run on this thread. The limit is 20 seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
        // A void future has no value to return, so that branch is left out when the template is
        // instantiated.
        if constexpr (!std::is_void_v<T>) return future.result();
    }

    velmora::test::IdentityWorld world;
    testing::FakeDirectory fake;
    std::string mine;
    const std::string subject = "0123456789abcdef";
};

TEST(AskModel, StartsFromTheStoredNameAndNotifiesOnlyOnChange)
{
    World w;
    auto first = w.model(w.mine);
    EXPECT_EQ(first->requester(), QString());
    EXPECT_EQ(first->standing(), AskModel::Standing::of(AskModel::Standing::Kind::checking));
    EXPECT_EQ(first->ttlHours(), 72);

    QSignalSpy purpose(first.get(), &AskModel::purposeChanged);
    QSignalSpy requester(first.get(), &AskModel::requesterChanged);
    QSignalSpy made(first.get(), &AskModel::madeChanged);
    first->setPurpose(QStringLiteral("Lease"));
    first->setPurpose(QStringLiteral("Lease"));
    first->setRequester(QStringLiteral("Ada"));
    // Removing the stored name between two equal assignments lets the check further down tell a
    // second write from the first one's leftover.
    w.world.defaults->remove(AskModel::requesterDefaultsKey);
    first->setRequester(QStringLiteral("Ada"));
    first->setMade(std::nullopt);
    first->setMade(std::nullopt);
    EXPECT_EQ(purpose.count(), 1);
    EXPECT_EQ(requester.count(), 1);
    // Two, unlike the purpose: setMade announces even when the value stays empty both times.
    EXPECT_EQ(made.count(), 2);
    // The second, unchanged assignment was written again.
    EXPECT_EQ(Defaults::standard()->string(AskModel::requesterDefaultsKey), "Ada");
    first.reset();

    // A new model with no mark still finds the name the first one stored, as the name does not
    // hang on the mark.
    auto next = w.model(std::nullopt);
    EXPECT_EQ(next->requester(), QStringLiteral("Ada"));
    EXPECT_EQ(next->standing(), AskModel::Standing::of(AskModel::Standing::Kind::noMark));
    // Checking does not move a model without a mark out of noMark.
    w.wait(next->checkStanding());
    EXPECT_EQ(next->standing(), AskModel::Standing::of(AskModel::Standing::Kind::noMark));
}

TEST(AskModel, ComposesChecksSendsFollowsAndStartsOver)
{
    World w;
    auto model = w.model(w.mine);
    model->setRequester(QStringLiteral("Ada"));
    model->setPurpose(QStringLiteral("Lease"));
    model->setTtlHours(24);
    // Without its spaces this code has 4 + 4 + 4 + 3 = 15 characters, one short, so it is refused
    // and the error is set.
    EXPECT_FALSE(model->addDocumentQuestion(QStringLiteral("9aec 2ec9 588b bb2")));
    EXPECT_EQ(model->error(), QStringLiteral("A document code is sixteen characters: 0 to 9 and a to f."));
    // Capitals and hyphens are accepted: sixteen characters remain once the hyphens are dropped.
    // Success also clears the earlier error.
    EXPECT_TRUE(model->addDocumentQuestion(QStringLiteral("9AEC-2EC9-588B-BB27")));
    EXPECT_FALSE(model->error());
    model->toggle("age_over_18", ClaimMode::predicate);
    // The document question and the age claim. An assertion that stops the test, since the rest
    // relies on these picks.
    ASSERT_EQ(model->picks().size(), 2u);

    // Not checked yet: nothing is sent and busy is never touched.
    QSignalSpy busy(model.get(), &AskModel::busyChanged);
    EXPECT_FALSE(w.wait(model->send()));
    EXPECT_EQ(model->error(), QStringLiteral("Your mark is not on 127.0.0.1 yet, so it can't send requests."));
    EXPECT_EQ(busy.count(), 0);
    EXPECT_FALSE(model->canSend());

    w.wait(model->checkStanding());
    ASSERT_EQ(model->standing(), AskModel::Standing::of(AskModel::Standing::Kind::registered));
    EXPECT_TRUE(model->canSend());

    // Plants leftovers of an earlier request, so the empty result and poll problem after sending
    // show that send cleared them.
    model->setResult(AskModel::Result{"pending", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    model->setPollProblem(QStringLiteral("earlier"));
    // Sending asks for the user's presence, so one allowing answer is lined up first.
    w.world.gate->script({PresenceAnswer::allow});
    ASSERT_TRUE(w.wait(model->send()));
    ASSERT_TRUE(model->made());
    EXPECT_FALSE(model->result());
    EXPECT_FALSE(model->pollProblem());
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(Requests::DealtWith::shared().contains(w.subject));
    // The prompt names the mark in groups of four and repeats the summary of the picks, so the
    // user approves what is being sent.
    EXPECT_EQ(w.world.gate->requests().back().prompt,
              "Send a request to 0123 4567 89ab cdef: " + model->pickSummary().toStdString());

    // The asked mark declines: one read, and following ends.
    w.fake.withState([&](testing::FakeDirectory::State& state) {
        for (json& ask : state.data["asks"])
            if (ask["id"] == model->made()->id) ask["status"] = "declined";
    });
    CountingSleeper sleeper;
    // Set before follow starts, so that any wait it asked for would be counted.
    model->setSleeper(&sleeper);
    w.wait(model->follow());
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->result().has_value(); }, 5000));
    EXPECT_EQ(model->result()->status, "declined");
    // The first read already finds the final status, so following ends without asking for a wait.
    EXPECT_TRUE(sleeper.waits.empty());

    model->startOver();
    EXPECT_FALSE(model->made());
    EXPECT_FALSE(model->result());
    EXPECT_TRUE(model->picks().empty());
    EXPECT_EQ(model->purpose(), QString());
    // Starting over clears the request and its picks, but keeps what holds for the next one: the
    // name, the chosen 24 hours and the standing already checked.
    EXPECT_EQ(model->requester(), QStringLiteral("Ada"));
    EXPECT_EQ(model->ttlHours(), 24);
    EXPECT_EQ(model->standing(), AskModel::Standing::of(AskModel::Standing::Kind::registered));
}

} } // namespace
} // namespace velmora::app

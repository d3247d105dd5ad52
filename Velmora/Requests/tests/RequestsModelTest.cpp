/*
 * Runs a RequestsModel against a fake directory and checks what reads, declines and reports leave
 * in its inbox, error, last outcome and busy flag. Each test builds a World, which installs a key
 * store and gate, registers a mark and opens the model on it. HeldGate sits at the confirmation
 * step, where it can stop one read midway while a decline finishes, or turn confirmations down.
 * Waiting runs the Qt event loop, so work posted back to the test's thread can finish.
 */
#include "Velmora/Requests/RequestsModel.h"

#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRequests.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;

// Allows every confirmation; when told to, holds the next one until
// released, so that a read can be kept waiting while another act ends.
class HeldGate final : public PresenceGate {
public:
    // Blocks the asking thread for as long as the hold lasts, so release() must come from another
    // thread. The answer is read after the wait, so an answerWith() made during the hold decides
    // the held ask too.
    PresenceAnswer ask(const PresenceRequest&) override
    {
        std::unique_lock lock(m_lock);
        if (m_holdNext) {
            // Cleared before the wait, so one holdNext() stops one ask: while a read is held here,
            // a confirmation for the decline passes straight through.
            m_holdNext = false;
            m_held = true;
            m_changed.notify_all();
            // Sleeping gives up m_lock; otherwise holding(), release() and other asks would block
            // on it. The predicate keeps a spurious wake from ending the hold.
            m_changed.wait(lock, [&] { return !m_held; });
        }
        return m_answer;
    }
    void holdNext()
    {
        std::lock_guard lock(m_lock);
        m_holdNext = true;
    }
    bool holding()
    {
        std::lock_guard lock(m_lock);
        return m_held;
    }
    // Ends a hold already begun. A holdNext() that no ask has met yet stays set and still stops
    // the next one.
    void release()
    {
        std::lock_guard lock(m_lock);
        m_held = false;
        m_changed.notify_all();
    }
    void answerWith(PresenceAnswer answer)
    {
        std::lock_guard lock(m_lock);
        m_answer = answer;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_holdNext = false;
    bool m_held = false;
    PresenceAnswer m_answer = PresenceAnswer::allow;
};

struct World {
    World()
    {
        // Installed before IdentityKey::create, so the key is made in this world's store and
        // confirmations reach the HeldGate.
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
        testing::FakeMarks::install(fake, SystemClock::shared());
        testing::installRequests(fake, SystemClock::shared());
        IdentityKey::create(PresencePolicy::userPresence);
        const Bytes key = IdentityKey::load().publicKeyDER();
        HTTPRequest request;
        request.method = "POST";
        request.url = *Url::parse(fake.baseText() + "/api/marks");
        const std::string body = json{{"public_key", base64URLString(key)}}.dump();
        request.body.assign(body.begin(), body.end());
        VelmoraHTTP::session().send(request);
        // Worked out from the public key, not read from the directory's reply.
        mine = MarkLocator::of(key);
        model = std::make_unique<RequestsModel>(*Url::parse(fake.baseText() + "/"), QString::fromStdString(mine));
    }
    ~World() { model.reset(); }

    // Carries no requester_signature, hence the unsignedAsk check the first test expects, and no
    // requester_locator, which the report test adds by hand.
    json ask(const std::string& id) const
    {
        return {{"id", id},
                {"requester", "Bay Clinic"},
                {"subject_locator", mine},
                {"purpose", "Registration"},
                {"claims", json::array({{{"key", "field:legal_name"}, {"mode", "disclose"}}})},
                {"created_at", "2026-12-12T09:00:00.000Z"},
                {"expires_at", "2026-12-13T09:00:00.000Z"},
                {"status", "pending"}};
    }

    template <typename T>
    T wait(QFuture<T> future)
    {
        // A timeout is recorded as a failure but does not stop the test; for a future with a
        // value, result() then blocks until it ends.
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
        if constexpr (!std::is_void_v<T>) return future.result();
    }

    velmora::test::IdentityWorld world;
    // Declared before store, whose initializer takes it: members are built in declaration order.
    std::shared_ptr<HeldGate> gate = std::make_shared<HeldGate>();
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
    testing::FakeDirectory fake;
    std::string mine;
    std::unique_ptr<RequestsModel> model;
};

TEST(RequestsModel, AReadStoresTheAsksAndChecksEachAskerOnce)
{
    World w;
    testing::putFakeAsk(w.fake, w.ask("req_1"));
    // Planted so that the empty error below shows a good inbox read clearing an old one.
    w.model->setError(QStringLiteral("earlier"));
    QSignalSpy inbox(w.model.get(), &RequestsModel::inboxChanged);
    QSignalSpy busy(w.model.get(), &RequestsModel::busyChanged);
    w.wait(w.model->loadInbox());
    ASSERT_EQ(w.model->inbox().size(), 1u);
    EXPECT_EQ(w.model->checked().at("req_1"), RequestsModel::AskerCheck::unsignedAsk());
    EXPECT_FALSE(w.model->error().has_value());
    EXPECT_FALSE(w.model->busy());
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(inbox.count(), 1);

    // The same asks again: nothing is notified, nobody is checked again.
    testing::putFakeAsk(w.fake, w.ask("req_2"));
    // req_2 makes the list differ, so the count rises from 1 to 2; the next read finds the same
    // two asks and leaves it at 2.
    w.wait(w.model->loadInbox());
    EXPECT_EQ(inbox.count(), 2);
    w.fake.clearLog();
    w.wait(w.model->loadInbox());
    EXPECT_EQ(inbox.count(), 2);
    EXPECT_EQ(w.model->checked().size(), 2u);
}

TEST(RequestsModel, AnOlderReadDoesNotBringBackAnAskJustDeclined)
{
    World w;
    testing::putFakeAsk(w.fake, w.ask("req_1"));
    w.wait(w.model->loadInbox());
    ASSERT_EQ(w.model->inbox().size(), 1u);
    // A copy, because the decline empties the list it was taken from.
    const RequestsModel::Ask ask = w.model->inbox()[0];

    // A read that fetched the ask before the decline reached the directory.
    w.fake.script("GET", "/api/marks/" + w.mine + "/inbox",
                  testing::FakeDirectory::Reply::json(200, {{"requests", json::array({w.ask("req_1")})}}));
    w.gate->holdNext();
    QFuture<void> slow = w.model->loadInbox();
    // Declining before the read is at the gate could let the decline take the hold itself, and its
    // wait would then run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.gate->holding(); }, 20000));
    EXPECT_TRUE(w.wait(w.model->decline(ask)));
    EXPECT_TRUE(w.model->inbox().empty());
    EXPECT_EQ(w.model->lastOutcome(), QStringLiteral("Declined. Nothing was sent, and they learned nothing."));
    w.gate->release();
    w.wait(slow);
    // The scripted answer still lists req_1, yet the finished read must not put it back.
    EXPECT_TRUE(w.model->inbox().empty());
    EXPECT_FALSE(w.model->busy());
}

TEST(RequestsModel, FailuresBecomeTheErrorAndLeaveTheListsAlone)
{
    World w;
    testing::putFakeAsk(w.fake, w.ask("req_1"));
    w.wait(w.model->loadInbox());

    // Stays in force until changed, so the loadBindings() below is turned down as well.
    w.gate->answerWith(PresenceAnswer::cancel);
    w.wait(w.model->loadInbox());
    EXPECT_EQ(w.model->error(), QStringLiteral("Confirmation was declined, so nothing was signed."));
    EXPECT_FALSE(w.model->busy());
    EXPECT_EQ(w.model->inbox().size(), 1u);

    // A failed read of the agreements only sets the error; a later good one
    // leaves it.
    w.wait(w.model->loadBindings());
    EXPECT_EQ(w.model->inbox().size(), 1u);
    w.gate->answerWith(PresenceAnswer::allow);
    w.model->setError(QStringLiteral("kept"));
    w.wait(w.model->loadBindings());
    EXPECT_EQ(w.model->error(), QStringLiteral("kept"));

    // A refused report leaves everything as it was and says why.
    RequestsModel::Ask ask = w.model->inbox()[0];
    // With no requester_locator the report comes back false; once one is set, the second report
    // meets the scripted 429.
    EXPECT_FALSE(w.wait(w.model->report(ask, ReportReason::spam, false)));
    EXPECT_EQ(w.model->inbox().size(), 1u);
    ask.requester_locator = "0123456789abcdef";
    w.fake.script("POST", "/api/marks/" + w.mine + "/reports",
                  testing::FakeDirectory::Reply::json(429, {{"error", "Too many reports."}}));
    // Planted so that its disappearance after the failed report can be seen.
    w.model->setLastOutcome(QStringLiteral("before"));
    EXPECT_FALSE(w.wait(w.model->report(ask, ReportReason::spam, false)));
    EXPECT_EQ(w.model->error(), QStringLiteral("Too many reports."));
    // The earlier outcome does not stand beside this act's failure.
    EXPECT_EQ(w.model->lastOutcome(), std::nullopt);
    EXPECT_EQ(w.model->inbox().size(), 1u);
}

} } // namespace
} // namespace velmora::app

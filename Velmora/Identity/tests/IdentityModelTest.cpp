/*
 * Drives the identity model through loading, registering, naming and proving against a fake
 * directory, and checks the presence dialog and the hub beside it. ModelHarness sets up the
 * directory, hub and model for most of the model's tests. Operations answer through futures whose
 * results need the test's own thread, so the tests pump the event loop with finished() instead of
 * blocking. Two tests go further and change the mark, or destroy the model, while an operation is
 * still under way.
 */
#include "Velmora/Devices/DeviceListWatcher.h"
#include "Velmora/Devices/DevicesModel.h"
#include "Velmora/Devices/PortableHub.h"
#include "Velmora/Frame/DialogPresenceGate.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Identity/IdentityModel.h"
#include "Velmora/Style/Typeface.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Portable/LivePortableIdentity.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/chain/TestKey.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/identity/IdentityWorld.h"
#include "tests/support/portable/ScriptedPortableIdentity.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using namespace velmora::app;
using Kind = IdentityModel::State::Kind;
using Reply = velmora::testing::FakeDirectory::Reply;

namespace {

// Pumps events until the future is done or 20 seconds have passed, and returns false on a timeout
// so that the ASSERT around it ends the test. A plain blocking wait would stop this thread from
// taking the events that the answers are delivered with.
template <typename Future>
bool finished(const Future& future)
{
    QElapsedTimer timer;
    timer.start();
    while (!future.isFinished() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return future.isFinished();
}

// Writes nothing into the buffers it is given; the returned result alone makes the model treat the
// card as failed.
VelmoraRenderResult failingCard(const uint8_t*, uint32_t, uint8_t*, uint32_t)
{
    return VelmoraRenderResult{3, 0, 0, 0, 0};
}

// A model over a fake directory, with its own hub over the same address.
struct ModelHarness {
    // The directory learns to answer for marks before anything can ask it, and the hub is made
    // before the model, which takes it by reference.
    ModelHarness()
    {
        velmora::testing::FakeMarks::install(fake, clock);
        hub = std::make_unique<PortableHub>(std::make_shared<LivePortableIdentity>(base()));
        model = std::make_unique<IdentityModel>(base(), *hub, VelmoraHTTP::session());
    }
    Url base() const { return *Url::parse(fake.baseText() + "/"); }

    // Members are destroyed in reverse order: the model first, then the hub it was given, then the
    // directory and the clock, and last the world that holds the keys. Keep this order when adding
    // one.
    velmora::test::IdentityWorld world;
    FixedClock clock{Date{1765374300.25}};
    velmora::testing::FakeDirectory fake;
    std::unique_ptr<PortableHub> hub;
    std::unique_ptr<IdentityModel> model;
};

} // namespace

// Each block has a harness of its own that is gone before the next begins, because the cases
// differ in which key or list this computer holds.
TEST(IdentityModelTest, LoadSaysWhereThisComputerStands)
{
    // Each full log compared below begins with this line, so it is asked for here and not written
    // out.
    const QString fonts = Typeface::missingBrandFontsMessage();
    {
        SCOPED_TRACE("no secure store");
        ModelHarness h;
        h.world.store->setSecureEnclaveAvailable(false);
        h.model->load();
        EXPECT_EQ(h.model->state(), IdentityModel::State::failed("This device has no secure hardware for a mark."));
        // Loading stops at the missing hardware: the reason goes into the state and no further
        // line into the log.
        EXPECT_EQ(h.model->log(), QStringList{fonts});
    }
    {
        SCOPED_TRACE("no key");
        ModelHarness h;
        h.model->load();
        EXPECT_EQ(h.model->state().kind, Kind::none);
        EXPECT_EQ(h.model->log(), (QStringList{fonts, "No identity yet."}));
    }
    {
        SCOPED_TRACE("key only");
        ModelHarness h;
        const Bytes own = IdentityKey::create(PresencePolicy::userPresence).publicKeyDER();
        h.model->load();
        ASSERT_EQ(h.model->state().kind, Kind::ready);
        EXPECT_EQ(h.model->state().locator.toStdString(), MarkLocator::of(own));
        EXPECT_FALSE(h.model->state().path.isEmpty());
        EXPECT_GT(h.model->state().width, 0);
        EXPECT_TRUE(h.model->card().has_value());
        EXPECT_EQ(h.model->log(),
                  (QStringList{fonts, "An identity already exists on this device.", "SPKI is 91 bytes.",
                               "Locator " + h.model->state().locator + " derived by velmora-core.",
                               "Scan card ready."}));
        // Loading again runs the same lines again; an equal state is silent.
        QSignalSpy states(h.model.get(), &IdentityModel::stateChanged);
        h.model->load();
        // The first load left five lines, the fonts line included, and the second adds the same
        // five: 5 + 5 = 10.
        EXPECT_EQ(h.model->log().size(), 10);
        EXPECT_EQ(states.count(), 0);
    }
    {
        SCOPED_TRACE("stored list");
        ModelHarness h;
        IdentityKey::create(PresencePolicy::userPresence);
        const velmora::test::TestKey root = velmora::test::TestKey::generate();
        // The computer now holds both a key of its own and a list with another root. The locator
        // expected below is the root's, so the list decides which mark this is.
        velmora::test::IdentityWorld::storeListWithRoot(root.publicKeyDER());
        h.model->load();
        EXPECT_EQ(h.model->state().locator.toStdString(), MarkLocator::of(root.publicKeyDER()));
    }
    {
        SCOPED_TRACE("card failure");
        ModelHarness h;
        IdentityKey::create(PresencePolicy::userPresence);
        // Has to be set before load, which is where the card is drawn. The failure costs only the
        // card: the state is still ready.
        h.model->setScanCardEntry(&failingCard);
        h.model->load();
        EXPECT_EQ(h.model->state().kind, Kind::ready);
        EXPECT_EQ(h.model->card(), std::nullopt);
        EXPECT_EQ(h.model->log().last(), QStringLiteral("Scan card unavailable."));
    }
}

// Walks through three combinations: no breadcrumb and no key gives false, a breadcrumb without a
// key gives true, and a breadcrumb with a key gives false again.
TEST(IdentityModelTest, CameBackFromBackupOnlyWhenAKeyWasHeldAndIsGone)
{
    ModelHarness h;
    EXPECT_FALSE(h.model->cameBackFromBackup());
    IdentityBreadcrumb::set(true);
    EXPECT_TRUE(h.model->cameBackFromBackup());
    IdentityKey::create(PresencePolicy::userPresence);
    EXPECT_FALSE(h.model->cameBackFromBackup());
}

// Takes one model through its operations in turn, so the later steps rely on the mark registered
// and named by the earlier ones.
TEST(IdentityModelTest, OperationsReachTheModelOnItsThread)
{
    ModelHarness h;
    IdentityKey::create(PresencePolicy::userPresence);
    h.model->load();
    const QString locator = h.model->state().locator;

    ASSERT_TRUE(finished(h.model->registerMark()));
    EXPECT_EQ(h.model->log().last(), "Server agrees: " + locator + ".");
    ASSERT_TRUE(finished(h.model->checkRegistration()));
    EXPECT_EQ(h.model->serverLocator(), locator);
    EXPECT_TRUE(h.model->registrationChecked());
    // The harness made a key but stored no device list, so a mark the directory knows still needs
    // one.
    EXPECT_TRUE(h.model->needsDeviceList());

    // The answers are used up in order: the first name is allowed, the second cancelled.
    h.world.gate->script({PresenceAnswer::allow, PresenceAnswer::cancel});
    auto named = h.model->setLabel(QStringLiteral(" Anna "));
    ASSERT_TRUE(finished(named));
    // An empty result means the name was accepted; otherwise the result is the sentence to show.
    // The spaces around the typed name are gone from the stored one.
    EXPECT_EQ(named.result(), std::nullopt);
    EXPECT_EQ(h.model->publicLabel(), QStringLiteral("Anna"));
    auto declined = h.model->setLabel(QStringLiteral("Bob"));
    ASSERT_TRUE(finished(declined));
    EXPECT_EQ(declined.result(), QStringLiteral("Confirmation was declined, so nothing changed."));
    // A declined change leaves the earlier name in place.
    EXPECT_EQ(h.model->publicLabel(), QStringLiteral("Anna"));

    h.world.gate->script({PresenceAnswer::cancel});
    // The future finishes for a declined proof as well, so the outcome is read from the last two
    // log lines.
    ASSERT_TRUE(finished(h.model->appProof()));
    EXPECT_EQ(h.model->log().mid(h.model->log().size() - 2),
              (QStringList{QString::fromUtf8("Asking for confirmation\u2026"), "Signing failed: Confirmation was declined."}));

    // Nothing but naming and the proof work without a mark.
    h.model->setLog({});
    // Removing the key is not enough by itself for this test: the load after it is what moves the
    // model to having no mark.
    IdentityKey::remove();
    h.model->load();
    auto none = h.model->setLabel(QStringLiteral("Anna"));
    ASSERT_TRUE(finished(none));
    EXPECT_EQ(none.result(), QStringLiteral("There is no mark on this Mac."));
}

TEST(IdentityModelTest, ANewMarkForgetsWhatTheDirectorySaidAboutTheOldOne)
{
    ModelHarness h;
    IdentityKey::create(PresencePolicy::userPresence);
    h.model->load();
    ASSERT_TRUE(finished(h.model->registerMark()));
    ASSERT_TRUE(finished(h.model->checkRegistration()));
    // These two checks make sure there is something to forget; without them the expectations after
    // the reload could pass on a model that never knew anything.
    ASSERT_TRUE(h.model->registrationChecked());
    ASSERT_TRUE(h.model->serverLocator());

    // This Mac now holds a device list of another mark.
    const velmora::test::TestKey root = velmora::test::TestKey::generate();
    velmora::test::IdentityWorld::storeListWithRoot(root.publicKeyDER());
    h.model->load();
    EXPECT_EQ(h.model->state().locator.toStdString(), MarkLocator::of(root.publicKeyDER()));
    EXPECT_FALSE(h.model->registrationChecked());
    EXPECT_EQ(h.model->serverLocator(), std::nullopt);
    EXPECT_EQ(h.model->registeredAt(), std::nullopt);
    EXPECT_FALSE(h.model->needsDeviceList());

    // The check runs for the new mark, which the directory does not hold.
    ASSERT_TRUE(finished(h.model->checkRegistration()));
    // Checked and held are separate answers: the check did take place, and an empty server locator
    // is what it found.
    EXPECT_TRUE(h.model->registrationChecked());
    EXPECT_EQ(h.model->serverLocator(), std::nullopt);

    // Loading the same mark again keeps what the directory said.
    h.model->load();
    EXPECT_TRUE(h.model->registrationChecked());
}

// The gate's question blocks the thread that asks, so it is asked from a second thread while this
// one runs the dialog.
TEST(DialogPresenceGateTest, TheQuestionWaitsForTheWindowModalDialog)
{
    QMainWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    DialogPresenceGate gate;
    // Asked on the main thread, the gate answers at once: waiting here would block the thread that
    // has to show the dialog.
    EXPECT_EQ(gate.ask(PresenceRequest{"On the main thread", false}), PresenceAnswer::unavailable);

    for (const auto button : {QMessageBox::Cancel, QMessageBox::Ok}) {
        std::promise<PresenceAnswer> answer;
        std::future<PresenceAnswer> answered = answer.get_future();
        std::thread asker([&] { answer.set_value(gate.ask(PresenceRequest{"Name your mark Anna", false})); });
        QMessageBox* box = nullptr;
        QElapsedTimer timer;
        timer.start();
        // The box is made on this thread only once events run, so the search is repeated between
        // rounds of events for up to ten seconds.
        while (box == nullptr && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            box = window.findChild<QMessageBox*>(QStringLiteral("presenceDialog"));
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->text(), QStringLiteral("Name your mark Anna"));
        box->button(button)->click();
        // Events go on running until the answer is in, so that the gate can finish its work on
        // this thread before the asker is joined.
        while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        asker.join();
        EXPECT_EQ(answered.get(), button == QMessageBox::Ok ? PresenceAnswer::allow : PresenceAnswer::cancel);
        QCoreApplication::processEvents();
        // Deletes the finished box now. The next round searches by the same object name and could
        // otherwise pick up the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(IdentityModelTest, AnAnswerAboutTheOldMarkArrivingAfterAReloadIsDropped)
{
    ModelHarness h;
    IdentityKey::create(PresencePolicy::userPresence);
    h.model->load();
    // The old mark is registered first, so an answer wrongly kept would show up below as a server
    // locator.
    ASSERT_TRUE(finished(h.model->registerMark()));

    // The answer is handed back only once this thread is free again, by which
    // time the reload below has moved the model to another mark.
    auto check = h.model->checkRegistration();
    // The list is swapped after the check has started and before any events run, which leaves the
    // answer no chance to arrive in between.
    velmora::test::IdentityWorld::storeListWithRoot(velmora::test::TestKey::generate().publicKeyDER());
    h.model->load();
    ASSERT_TRUE(finished(check));
    EXPECT_FALSE(h.model->registrationChecked());
    EXPECT_EQ(h.model->serverLocator(), std::nullopt);
}

// Built by hand and not with ModelHarness, because the test has to let go of the model, the hub
// and the identity one by one.
TEST(IdentityModelTest, AnOperationUnderWayHoldsTheIdentityWhenTheModelAndItsHubGo)
{
    velmora::test::IdentityWorld world;
    FixedClock clock{Date{1765374300.25}};
    velmora::testing::FakeDirectory fake;
    velmora::testing::FakeMarks::install(fake, clock);
    const Url base = *Url::parse(fake.baseText() + "/");
    auto identity = std::make_shared<velmora::test::ScriptedPortableIdentity>();
    identity->setHasDeviceList(false);
    auto hub = std::make_unique<PortableHub>(identity);
    auto model = std::make_unique<IdentityModel>(base, *hub, VelmoraHTTP::session());
    const Bytes own = IdentityKey::create(PresencePolicy::userPresence).publicKeyDER();
    model->load();
    ASSERT_EQ(model->state().kind, Kind::ready);

    // The registration stops inside the identity, asking for its root key;
    // meanwhile the model, its hub and every holder the test has go.
    const std::shared_ptr<velmora::test::ScriptedPortableIdentity::Holds> holds = identity->holds();
    // Loading may already have asked for the root key, so the wait is for one call more than the
    // count so far: from 2, say, it waits for 3. The hold is set only after load, which runs on
    // this thread.
    const int asked = holds->calls("rootPublicKey");
    holds->hold("rootPublicKey");
    model->registerMark();
    ASSERT_TRUE(holds->waitForCalls("rootPublicKey", asked + 1));
    // A weak pointer shows whether the identity lives without keeping it alive. Once the three
    // holders are reset, only the running operation can be holding it.
    const std::weak_ptr<PortableIdentity> left = identity;
    model.reset();
    hub.reset();
    identity.reset();
    EXPECT_FALSE(left.expired());

    holds->release("rootPublicKey");
    // Waits for the workers themselves and not for a future, as the model that would receive the
    // answer is gone.
    workPool()->waitForDone();
    // The registration went on with the identity it started with, and let go
    // of it when it ended.
    const auto posts = fake.requestsTo("/api/marks");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json().value("public_key", ""), base64URLString(own));
    EXPECT_TRUE(left.expired());
}

TEST(PortableHubTest, DeviceModelAndWatcherAreMadeOnceOverTheHubsIdentity)
{
    velmora::test::IdentityWorld world;
    PortableHub hub(std::make_shared<LivePortableIdentity>(*Url::parse("http://127.0.0.1:9/")));
    // Compares addresses: a second call has to return the same object, not an equal one.
    EXPECT_EQ(&hub.devices(), &hub.devices());
    EXPECT_EQ(&hub.watcher(), &hub.watcher());
    EXPECT_EQ(&PortableHub::shared(), &PortableHub::shared());

    // Without a mark on this computer there is no list to read: no listing,
    // and no failure for the join sheet to show.
    ASSERT_TRUE(finished(hub.devices().refresh()));
    EXPECT_EQ(hub.devices().problem(), std::nullopt);
    EXPECT_EQ(hub.devices().listing(), std::nullopt);
    EXPECT_EQ(hub.devices().alarm(), std::nullopt);
    auto seen = hub.watcher().check(Date{0}, QTimeZone::utc());
    ASSERT_TRUE(finished(seen));
    EXPECT_EQ(seen.result(), std::nullopt);
}

} } // namespace

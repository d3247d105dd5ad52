// The official checks model over HTTP with three marks: this Mac's mark (the
// subject), the relying parties that asked and a processor that published a
// device key to seal to.
#include "Velmora/Details/DetailsWords.h"
#include "Velmora/Details/EscrowDepositView.h"
#include "Velmora/Details/EscrowModel.h"
#include "Velmora/Details/EscrowView.h"
#include "Velmora/Details/tests/AnsweringGate.h"
#include "Velmora/Frame/WorkPool.h"
#include "Velmora/Notify/tests/SheetGrab.h"
#include "Velmora/Style/Buttons.h"
#include "Velmora/Style/TextBlocks.h"

#include "VelmoraVault/Asks/EscrowSeal.h"
#include "VelmoraVault/Asks/ProcessorClient.h"
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Requests/RequestActs.h"
#include "VelmoraVault/Support/Base64.h"
#include "tests/support/directory/FailedReads.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakeEscrow.h"
#include "tests/support/directory/FakeKeysAndRotations.h"
#include "tests/support/directory/FakeMarks.h"
#include "tests/support/directory/FakeRelay.h"
#include "tests/support/identity/IdentityWorld.h"

#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <map>

namespace velmora::app {
namespace { namespace VELMORA_UNITY_ID {

using nlohmann::json;
namespace fake = velmora::testing;

// A P-256 key pair made fresh for each instance, so two marks in one test never share a key. The
// spki form of the public half is what the directory registers; the optionals are dereferenced
// outright because a test can't go on without a key.
struct Mark {
    p256::PrivateKey key = *p256::PrivateKey::generate();
    Bytes spki = *p256::subjectPublicKeyInfo(key.publicKeyX963());
    // The returned function holds its own copy of the key, so it can be stored in a seed or a
    // client that outlives this Mark.
    std::function<Bytes(const Bytes&)> signer() const
    {
        return [key = key](const Bytes& message) { return *key.sign(message); };
    }
};

// The order counts: the model's lines come back in this order, and the signed grant statement
// lists the fields the same way. The passport below answers the first field and has nothing for
// the second, which is how the tests get a partly answered check.
const std::vector<std::string> kFields = {"field:legal_name", "field:nationality"};

// Sets up one directory with a registered subject, relying party and processor, and a model that
// reads from it. Members are initialized in declaration order before the constructor's body runs,
// so the body can already talk to the directory over HTTP.
struct World {
    World()
    {
        // The shared store and gate are replaced before the identity key is created, so the key
        // lands in this world's memory store and confirmations are answered by this world's gate.
        KeyStore::setShared(store);
        PresenceGate::setShared(gate);
        // The routes have to be in place before the first registerMark, which is an HTTP request
        // to this directory.
        fake::FakeMarks::install(directory, SystemClock::shared());
        fake::installKeysAndRotations(directory);
        fake::installRelay(directory);
        fake::installEscrow(directory);
        base = *Url::parse(directory.baseText() + "/");
        // The subject's registration on the next line loads this key's public half, so the key has
        // to exist first.
        IdentityKey::create(PresencePolicy::userPresence);
        subject = ProcessorClient::registerMark(base, IdentityKey::load().publicKeyDER(), "Subject");
        relying = ProcessorClient::registerMark(base, relyingMark.spki, "Employer");
        processor = ProcessorClient::registerMark(base, processorMark.spki, "Checks Ltd");
        const ProcessorClient client(base, processor, processorMark.spki, processorMark.signer());
        // Two separate keys take part: processorMark identifies the processor and signs, while
        // wrapping is the key that values are sealed to. That is why the send test opens the
        // deposit with wrapping.key and not with the mark's own key.
        DeviceKey deviceKey{Uuid::random(), processorMark.spki, wrapping.spki, Date{1781000000}};
        // The signature is made by the processor's mark key over the device key's canonical bytes.
        // The test with forged keys changes just this signature and finds that the model then
        // refuses to seal.
        client.publishDeviceKey(SignedDeviceKey{deviceKey, *processorMark.key.sign(deviceKey.canonicalBytes())});
        // The model comes last because it is built with the subject's locator, which is known only
        // after registration.
        model = makeModel(base);
    }
    // The destructor's body runs before the members go, so the model is gone while the directory,
    // gate and store still exist.
    ~World() { model.reset(); }

    // The address given here is where the model sends its own requests; the roster lookup keeps
    // using base. A test can thus point the model at a dead address without touching the lookup.
    std::unique_ptr<EscrowModel> makeModel(const Url& at) const
    {
        // A local copy, because the lambda is kept by the model and naming base inside it would
        // capture this World instead.
        const Url lookup = base;
        // The relying party's keys come from its verified device list, read
        // over the same directory.
        return std::make_unique<EscrowModel>(at, QString::fromStdString(subject), [lookup](const QString& mark) {
            // The roster is read on the work pool and handed back as a future, so the thread
            // running the event loop is not held up by the HTTP read.
            return QtConcurrent::run(workPool(), [lookup, mark] {
                return Requests::rosterOf(lookup, VelmoraHTTP::session(), mark.toStdString());
            });
        });
    }

    // The claimed relying party and the key that signs are separate arguments. Passing one mark's
    // locator with another mark's signer gives a grant whose signature cannot match its claim.
    fake::EscrowSeed seed(const std::string& id, const std::string& relyingLocator,
                          std::function<Bytes(const Bytes&)> relyingSigner) const
    {
        // The values are positional, so their order must follow the fields of EscrowSeed. The
        // second date, 2026-12-20T12:00:00.000Z, is the one the send test puts into the grant
        // statement it rebuilds, so the two must be changed together.
        return {id,
                "bind_" + id,
                subject,
                relyingLocator,
                processor,
                "background_check",
                "consent",
                "pre-employment screening",
                kFields,
                "2026-12-12T09:00:00.000Z",
                "2026-12-20T12:00:00.000Z",
                "",
                "",
                nullptr,
                std::move(relyingSigner)};
    }

    // A passport with a single field. Against kFields it answers one of two, so a send speaks of 1
    // detail and the second line stays without a value.
    static VaultItem passport()
    {
        VaultItem item;
        item.id = Uuid::random();
        item.kind = ItemKind::passport;
        item.title = "Passport";
        Field name;
        name.id = Uuid::random();
        // This key is what answers "field:legal_name"; the label and title play no part in the
        // values the tests compare.
        name.key = "legal_name";
        name.label = "Full name";
        name.value = FieldValue::text("Ada Example");
        item.fields = {name};
        return item;
    }

    // Runs the event loop while waiting, so signals and continuations queued to this thread can be
    // delivered; blocking on the future directly could leave them stuck. A wait over 20 seconds is
    // recorded as a failure.
    template <typename T>
    T wait(QFuture<T> future)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 20000));
        // After a timeout, result() still blocks until the future delivers, so a call that never
        // finishes would hang here after the failure is noted. For a void future there is nothing
        // to return.
        if constexpr (!std::is_void_v<T>) return future.result();
    }

    // Searches the model's current list at each call, so a check made after an answer sees the new
    // state. An unknown id throws, which gtest reports as a failure of that test.
    const EscrowModel::Grant& grant(const std::string& id) const
    {
        for (const EscrowModel::Grant& g : model->grants())
            if (g.id == id) return g;
        throw std::runtime_error("no grant " + id);
    }

    velmora::test::IdentityWorld world;
    std::shared_ptr<test::AnsweringGate> gate = std::make_shared<test::AnsweringGate>();
    // Built from gate, so gate must stay declared above it.
    std::shared_ptr<MemoryKeyStore> store = std::make_shared<MemoryKeyStore>(gate);
    fake::FakeDirectory directory;
    Url base;
    // The first two are registered as marks by the constructor. The wrapping key is published as
    // the processor's device key, and stranger is never registered, so its signatures belong to no
    // mark here.
    Mark relyingMark, processorMark, wrapping, stranger;
    std::string subject, relying, processor;
    std::unique_ptr<EscrowModel> model;
};

// Follows three grants through one model: the load gives each a standing, then one is sent and
// taken back and another is declined. The steps build on each other, since taking back esc_a needs
// the earlier send.
TEST(EscrowModel, ThreeMarksCarryChecksFromStandingToSendDeclineAndTakeBack)
{
    World w;
    // A grant signed by the relying party, one signed by somebody else, and
    // one from a mark the directory does not know.
    fake::seedAskedEscrowGrant(w.directory, w.seed("esc_a", w.relying, w.relyingMark.signer()));
    // Names the relying party but carries the stranger's signature, so the lookup succeeds and the
    // verification fails.
    fake::seedAskedEscrowGrant(w.directory, w.seed("esc_b", w.relying, w.stranger.signer()));
    // Signed with a real key but under a locator that was not registered, so there is no device
    // list to check against. That must come out as unchecked, not as forged.
    fake::seedAskedEscrowGrant(w.directory, w.seed("esc_c", "00000000000000aa", w.relyingMark.signer()));

    // Created before the load so that it sees both changes: busy turning on and turning off again,
    // hence the count of 2.
    QSignalSpy busy(w.model.get(), &EscrowModel::busyChanged);
    w.wait(w.model->load());
    ASSERT_EQ(w.model->grants().size(), 3u);
    EXPECT_FALSE(w.model->busy());
    EXPECT_EQ(busy.count(), 2);
    // The newest prompt is the one compared, so confirmations asked earlier in the setup would not
    // matter.
    EXPECT_EQ(w.gate->prompts().back(), "Check which official tasks have been asked of you");
    // The read went out signed; the fake refuses anything else.
    ASSERT_EQ(w.directory.requestsTo("/api/marks/" + w.subject + "/escrow").size(), 1u);
    const auto chip = [&](const std::string& id) { return DetailsWords::signatureChip(w.model->standing(id)).text; };
    EXPECT_EQ(chip("esc_a"), QStringLiteral("Signed"));
    // What the standing's text holds depends on the outcome: the relying party's locator when the
    // signature verifies, the reason when it does not.
    EXPECT_EQ(w.model->standing("esc_a")->text, w.relying);
    EXPECT_EQ(chip("esc_b"), QStringLiteral("Signature doesn't match"));
    EXPECT_EQ(w.model->standing("esc_b")->text, "it does not verify against any device that mark authorizes");
    EXPECT_EQ(chip("esc_c"), QStringLiteral("Couldn't check"));
    EXPECT_EQ(w.model->checked().size(), 3u);

    // Send: the answered value is sealed to the processor's device key.
    const std::vector<VaultItem> items{World::passport()};
    // A grant's fields are matched against the vault items at a fixed date, so the result doesn't
    // depend on the day the test runs.
    const std::vector<EscrowModel::Line> lines = EscrowModel::lines(w.grant("esc_a"), items, Date{1781000000});
    // One line comes back per requested field, answered or not: nationality keeps its line with an
    // empty value, so the person can see that it was asked for.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].value, std::optional<std::string>("Ada Example"));
    EXPECT_EQ(lines[0].tier, Canonical::ClaimTier::selfAsserted);
    EXPECT_FALSE(lines[1].value.has_value());
    EXPECT_TRUE(w.wait(w.model->grant(w.grant("esc_a"), items)));
    // Kept in a local so that begin and end below belong to the same vector. The whole list is
    // searched because the send's confirmation need not be the last one: the list is read again
    // after a successful send.
    const std::vector<std::string> prompts = w.gate->prompts();
    EXPECT_NE(std::find(prompts.begin(), prompts.end(),
                        "Send 1 detail to " + EscrowGrants::shortMark(w.processor) + " for a background check"),
              prompts.end());
    EXPECT_EQ(w.model->lastOutcome(), QString::fromStdString("Sent to " + EscrowGrants::shortMark(w.processor) + ". "
                                                             + EscrowGrants::shortMark(w.relying)
                                                             + " will get only the result, never these details."));
    EXPECT_EQ(w.model->error(), std::nullopt);
    EXPECT_FALSE(w.model->busy());
    EXPECT_EQ(EscrowModel::stateWords(w.grant("esc_a")), QStringLiteral("sent, being checked"));
    const json record = fake::escrowRecord(w.directory, "esc_a");
    const std::string sealed = record["sealed"].get<std::string>();
    // The hash on record must be that of the very text stored. The same hash goes into the signed
    // statement below, which ties the signature to this one deposit.
    EXPECT_EQ(record["grant"]["sealed_hash"], EscrowSeal::sealedHash(sealed));
    // The posted signature verifies against this Mac's key over the grant
    // statement (the fake checked it too before it took the deposit).
    const json posted = w.directory.requestsTo("/api/escrow/grants/esc_a/grant").back().json();
    // The statement is rebuilt from values the test knows, taking only signed_at from the posted
    // body. It lists both requested fields although one was answered: the signature covers what
    // was asked, while the sealed values hold what was given.
    const Bytes statement = Canonical::escrowGrantBytes(
        "esc_a", "bind_esc_a", w.subject, w.processor, "background_check", EscrowSeal::sealedHash(sealed),
        "2026-12-20T12:00:00.000Z", posted["signed_at"].get<std::string>(), kFields);
    EXPECT_TRUE(IdentityKey::verify(*base64URLDecodeStrict(posted["signature"].get<std::string>()), statement,
                                    IdentityKey::load().publicKeyDER()));
    // The processor's key opens exactly the answered values.
    const std::map<std::string, std::string> opened = EscrowSeal::openValues(sealed, w.wrapping.key);
    // The whole map is compared, so an unanswered field must be absent from the deposit; an empty
    // entry for nationality would fail here.
    EXPECT_EQ(opened, (std::map<std::string, std::string>{{"field:legal_name", "Ada Example"}}));

    // Decline: a signed no with the fixed note.
    EXPECT_TRUE(w.wait(w.model->refuse(w.grant("esc_b"), QStringLiteral("Not for this purpose."))));
    // Saying no works even for a check whose signature did not match: esc_b was signed by the
    // stranger.
    EXPECT_EQ(fake::escrowRecord(w.directory, "esc_b")["note"], "Not for this purpose.");
    EXPECT_EQ(w.model->lastOutcome(), QStringLiteral("Declined. Nothing was sent, and it is on record that you said no."));
    EXPECT_EQ(EscrowModel::stateWords(w.grant("esc_b")), QStringLiteral("you said no"));

    // Take back what was sent.
    EXPECT_TRUE(w.wait(w.model->revoke(w.grant("esc_a"))));
    EXPECT_EQ(w.model->lastOutcome(),
              QStringLiteral("Taken back. It is gone from velmora.id; what was already read stays read."));
    EXPECT_EQ(EscrowModel::stateWords(w.grant("esc_a")), QStringLiteral("you took it back"));
    // Standings are checked once for the model's life.
    EXPECT_EQ(w.model->checked().size(), 3u);
}

// The blocks share one world and run in order, each making one act fail in its own way. A block
// that changes the gate must put it back, and the list from the first load has to survive them.
TEST(EscrowModel, FailuresBecomeSentencesAndLeaveTheListAlone)
{
    World w;
    fake::seedAskedEscrowGrant(w.directory, w.seed("esc_a", w.relying, w.relyingMark.signer()));
    w.wait(w.model->load());
    ASSERT_EQ(w.model->grants().size(), 1u);
    const std::vector<VaultItem> items{World::passport()};

    {
        SCOPED_TRACE("declined prompt");
        // With the gate declining, the signed read cannot be made. The error must say so, and the
        // one grant already loaded must stay.
        w.gate->answerWith(PresenceAnswer::cancel);
        w.wait(w.model->load());
        EXPECT_EQ(w.model->error(),
                  QStringLiteral("Confirmation was declined, so nothing was signed and nothing was sent."));
        EXPECT_EQ(w.model->grants().size(), 1u);
        EXPECT_FALSE(w.wait(w.model->revoke(w.grant("esc_a"))));
        // The signature comes before the request, so a declined confirmation leaves no trace of a
        // revoke at the directory.
        EXPECT_TRUE(w.directory.requestsTo("/api/escrow/grants/esc_a/revoke").empty());
        // Without this the later blocks would stop at the confirmation and report the declined
        // words instead of their own failures.
        w.gate->answerWith(PresenceAnswer::allow);
    }
    {
        SCOPED_TRACE("processor that is not a mark");
        // A copy, so the altered locator does not change the model's own list, which later blocks
        // read.
        EscrowModel::Grant upper = w.grant("esc_a");
        // Sixteen hex digits, but in capitals. The model refuses this form outright and does not
        // go looking for such a processor.
        upper.processor_locator = "ABCDEF0123456789";
        // The setup and the earlier loads left requests in the log; without clearing it the check
        // for an empty log below would fail.
        w.directory.clearLog();
        EXPECT_FALSE(w.wait(w.model->grant(upper, items)));
        EXPECT_EQ(w.model->error(), QStringLiteral("that processor is not a mark"));
        EXPECT_TRUE(w.directory.requests().empty());
    }
    {
        SCOPED_TRACE("another hash");
        // Puts an outcome in place first, so that finding none afterwards shows the failed act
        // cleared it and not that there was none to begin with.
        w.model->setLastOutcome(QStringLiteral("before"));
        // The reply has status 200 but a hash that differs from that of the sealed text. The model
        // must compare the two and not take the status as proof that its deposit arrived intact.
        w.directory.script("POST", "/api/escrow/grants/esc_a/grant",
                           fake::FakeDirectory::Reply::json(200, {{"sealed_hash", "AAAA"}}));
        // Earlier loads read the same escrow path; clearing the log makes the check below speak
        // about this act alone.
        w.directory.clearLog();
        EXPECT_FALSE(w.wait(w.model->grant(w.grant("esc_a"), items)));
        EXPECT_EQ(w.model->error(), QStringLiteral("the server hashed different bytes than were sent"));
        // The earlier outcome does not stand beside this act's failure.
        EXPECT_EQ(w.model->lastOutcome(), std::nullopt);
        EXPECT_FALSE(w.model->busy());
        // No reload followed.
        EXPECT_TRUE(w.directory.requestsTo("/api/marks/" + w.subject + "/escrow").empty());
    }
    {
        SCOPED_TRACE("a reply missing its key");
        // The status is good and the body is valid JSON, but the key the model reads is missing.
        w.directory.script("POST", "/api/escrow/grants/esc_a/refuse", fake::FakeDirectory::Reply::json(200, json::object()));
        EXPECT_FALSE(w.wait(w.model->refuse(w.grant("esc_a"), QStringLiteral("Not for this purpose."))));
        // The person reads what happened, not the reader's own words.
        EXPECT_EQ(w.model->error(), QStringLiteral("The directory's answer could not be read. Try again later."));
    }
    {
        SCOPED_TRACE("502 not JSON");
        // An HTML body has no error sentence to quote, so the model falls back to the status
        // number.
        w.directory.script("GET", "/api/marks/" + w.subject + "/escrow",
                           fake::FakeDirectory::Reply::text(502, "<html>bad gateway</html>", "text/html"));
        w.wait(w.model->load());
        EXPECT_EQ(w.model->error(), QStringLiteral("the server said 502"));
        EXPECT_EQ(w.model->grants().size(), 1u);
    }
    {
        SCOPED_TRACE("404 with an error");
        // Here the body is JSON with an error, and its sentence is shown as it stands in place of
        // the status number.
        w.directory.script("GET", "/api/marks/" + w.subject + "/escrow",
                           fake::FakeDirectory::Reply::json(404, {{"error", "No such mark."}}));
        w.wait(w.model->load());
        EXPECT_EQ(w.model->error(), QStringLiteral("No such mark."));
    }
    {
        SCOPED_TRACE("closed port");
        // Nothing is expected to listen on port 1 of this machine, so the connection is refused
        // quickly and no outside network is involved.
        Url closed = *Url::parse("http://127.0.0.1:1/");
        auto unreachable = w.makeModel(closed);
        w.wait(unreachable->load());
        EXPECT_EQ(unreachable->error(),
                  QString::fromStdString("Could not reach " + closed.absoluteString()
                                         + ". Check your connection and try again."));
    }
}

// The processor is a registered mark but has published no device key. The send must stop at the
// key lookup, before anything is posted.
TEST(EscrowModel, AProcessorWithoutAKeyToSealToGetsNothing)
{
    World w;
    const Mark bare;
    const std::string noKeys = ProcessorClient::registerMark(w.base, bare.spki, "Nobody");
    fake::EscrowSeed seed = w.seed("esc_a", w.relying, w.relyingMark.signer());
    // Replaces the processor from seed() before the grant is stored, so the relying party's
    // signature is made over the new processor.
    seed.processorLocator = noKeys;
    fake::seedAskedEscrowGrant(w.directory, seed);
    w.wait(w.model->load());
    ASSERT_EQ(w.model->grants().size(), 1u);
    EXPECT_FALSE(w.wait(w.model->grant(w.model->grants()[0], {World::passport()})));
    EXPECT_EQ(w.model->error(),
              QStringLiteral("that processor has not published a key to seal to, so nothing can be deposited for it"));
    EXPECT_TRUE(w.directory.requestsTo("/api/escrow/grants/esc_a/grant").empty());
}

// The counterpart of the test above: a key was published, but with a bad signature. The two cases
// need different words, because a forged key is a warning and a missing one is not.
TEST(EscrowModel, KeysPublishedThatDoNotVerifyAreNotAProcessorWithoutKeys)
{
    World w;
    const Mark owner;
    const Mark sealing;
    const Mark forger;
    const std::string forged = ProcessorClient::registerMark(w.base, owner.spki, "Forged Keys Ltd");
    // The client signs its requests as the owner, so the publishing itself goes through; only the
    // signature inside the device key is wrong.
    const ProcessorClient client(w.base, forged, owner.spki, owner.signer());
    DeviceKey deviceKey{Uuid::random(), owner.spki, sealing.spki, Date{1781000000}};
    // Signed by the forger's key, which is not on the owner's device list. Sealing to this key
    // anyway would hand the values to whoever holds it.
    client.publishDeviceKey(SignedDeviceKey{deviceKey, *forger.key.sign(deviceKey.canonicalBytes())});
    fake::EscrowSeed seed = w.seed("esc_a", w.relying, w.relyingMark.signer());
    seed.processorLocator = forged;
    fake::seedAskedEscrowGrant(w.directory, seed);
    w.wait(w.model->load());
    ASSERT_EQ(w.model->grants().size(), 1u);
    EXPECT_FALSE(w.wait(w.model->grant(w.model->grants()[0], {World::passport()})));
    EXPECT_EQ(w.model->error(), QStringLiteral("that processor's keys do not check out: none of the keys it published is "
                                               "signed for by its device list"));
    EXPECT_TRUE(w.directory.requestsTo("/api/escrow/grants/esc_a/grant").empty());
}

// Calls checkTask on a grant built by hand, with no load before it, so a standing can be worked
// out without the grant being in the model's list.
TEST(EscrowModel, UnreadableAndEmptySignatures)
{
    World w;
    EscrowModel::Grant grant(QStringLiteral("esc_x"), QStringLiteral("asked"));
    // The grant has to be about this mark. Otherwise the failed lookup at the end would be
    // answered as a check about another mark, which needs no device list.
    grant.subject_locator = w.subject;
    grant.relying_locator = w.relying;
    // The space and the exclamation mark are outside the base64 alphabets, so decoding fails
    // before any key is tried, and the reason says so.
    grant.task_signature = "not base64!";
    EXPECT_EQ(w.wait(w.model->checkTask(grant)), Requests::AskerCheck::forged("the signature is not readable"));
    grant.task_signature = "";
    EXPECT_EQ(w.wait(w.model->checkTask(grant)),
              Requests::AskerCheck::forged("it does not verify against any device that mark authorizes"));
    // A lookup that fails becomes that grant's standing alone.
    grant.relying_locator = "not a mark";
    EXPECT_EQ(w.wait(w.model->checkTask(grant)), Requests::AskerCheck::couldNotCheck("that is not a mark"));
}

// The official checks screen over the same directory, driven as a person
// would, with the confirmation declined where the case needs it.
QString headingOf(QWidget& view)
{
    // Gives an empty string when the heading is not there yet, so waits can poll this while the
    // view is still being built.
    auto* heading = view.findChild<Heading*>(QStringLiteral("escrowHeading"));
    return heading ? heading->text() : QString();
}

// Looks through the view's text blocks at any depth for one whose whole text matches. It does not
// ask whether the block is visible, so a hidden one would count too.
bool shows(QWidget& view, const QString& text)
{
    for (auto* shown : view.findChildren<KitText*>())
        if (shown->text() == text) return true;
    return false;
}

TEST(EscrowView, AListThatCouldNotBeReadIsNotShownAsEmpty)
{
    World w;
    // Set before the view is shown, because the view starts the first read by itself and that read
    // must meet the declined confirmation.
    w.gate->answerWith(PresenceAnswer::cancel);
    EscrowView view(*w.model, {}, [] {});
    view.resize(600, 760);
    view.show();
    // Both conditions are needed: the model is also not busy before the read has begun, so that
    // alone could end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !w.model->busy() && headingOf(view) == QStringLiteral("Couldn't open your official checks."); },
        20000));
    EXPECT_FALSE(shows(view, QStringLiteral("Nothing to check.")));
    EXPECT_NE(view.findChild<Said*>(QStringLiteral("escrowError")), nullptr);
    test::grabSheet(view, QStringLiteral("checks-unread"));

    // Trying again from the keyboard reads the list; only then is it empty.
    w.gate->answerWith(PresenceAnswer::allow);
    auto* again = view.findChild<TinyButton*>(QStringLiteral("escrowTryAgain"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->titleText()->text(), QStringLiteral("Try again"));
    // Space pressed on the button itself shows that it can be used without a mouse.
    QTest::keyClick(again, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return headingOf(view) == QStringLiteral("Nothing to check."); }, 20000));
    // The error has to go once a read succeeds, or it would stand above a list that was read
    // correctly.
    EXPECT_EQ(view.findChild<Said*>(QStringLiteral("escrowError")), nullptr);
    EXPECT_NE(view.findChild<TinyButton*>(QStringLiteral("escrowRefresh")), nullptr);
    test::grabSheet(view, QStringLiteral("checks-empty"));
}

// The official checks screen and a deposit over a directory whose read
// fails each way it can: the words the person reads. The model's reads get
// five seconds, so that a directory that never answers is given up on soon
// and the reads that do answer never time out on a loaded machine.
TEST(EscrowView, EachFailedReadIsSaidPlainlyAndTryAgainReadsAgain)
{
    const QString unreadable = QStringLiteral("The directory's answer could not be read. Try again later.");
    const QString cut =
        QStringLiteral("The connection was lost. Check this computer's connection to the internet, then try again.");
    // Keyed by the name each failed read carries, so a name changed there must be changed here. A
    // reply with an error sentence is quoted, one without gives its status, and a 200 whose body
    // has the wrong shape gets the shared unreadable words.
    const std::map<std::string, QString> words = {
        {"500 with its error", QStringLiteral("Something went wrong on our side.")},
        {"502 with an empty object", QStringLiteral("the server said 502")},
        {"503", QStringLiteral("the server said 503")},
        {"429 with Retry-After", QStringLiteral("Too many requests.")},
        {"200 with an empty object", unreadable},
        {"200 that is not JSON", unreadable},
        {"200 with grants of another type", unreadable},
        {"200 with chain of another type", unreadable},
        {"a cut connection", cut},
        {"no answer", QStringLiteral("127.0.0.1 did not answer. Try again later.")},
    };
    // Declared outside both loops because the models are given a pointer to it; it has to outlive
    // each world that uses it.
    fake::ImpatientSession impatient(5);
    for (const fake::FailedRead& failed : fake::failedReads("grants")) {
        SCOPED_TRACE("the list: " + failed.what);
        // A new world for each failure, so no error, list or scripted reply carries over from the
        // case before.
        World w;
        w.model->setSession(&impatient);
        fake::seedAskedEscrowGrant(w.directory, w.seed("esc_a", w.relying, w.relyingMark.signer()));
        // Scripted before the view is shown, so the view's very first read meets the failure.
        w.directory.script("GET", "/api/marks/" + w.subject + "/escrow", failed.reply);
        EscrowView view(*w.model, {}, [] {});
        view.resize(600, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->busy() && w.model->error().has_value(); }, 20000));
        // Checked first so that a failed read with no words listed is reported by its name; at()
        // would throw instead.
        ASSERT_EQ(words.count(failed.what), 1u);
        EXPECT_EQ(*w.model->error(), words.at(failed.what));
        // Waited for separately, since the view may show the error a little after the model has
        // set it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.findChild<Said*>(QStringLiteral("escrowError")) != nullptr; }, 5000));
        if (failed.what == "a cut connection") test::grabSheet(view, QStringLiteral("checks-read-cut"));
    }
    for (const fake::FailedRead& failed : fake::failedReads("chain")) {
        SCOPED_TRACE("the processor's device list: " + failed.what);
        World w;
        w.model->setSession(&impatient);
        fake::seedAskedEscrowGrant(w.directory, w.seed("esc_a", w.relying, w.relyingMark.signer()));
        w.wait(w.model->load());
        ASSERT_EQ(w.model->grants().size(), 1u);
        // Scripted only after the list has loaded, and for the processor's path alone. The relying
        // party's device list has been read by then, so the failure falls on the key lookup that
        // the send makes.
        w.directory.script("GET", "/api/marks/" + w.processor + "/roster", failed.reply);
        EXPECT_FALSE(w.wait(w.model->grant(w.model->grants()[0], {World::passport()})));
        ASSERT_EQ(words.count(failed.what), 1u);
        ASSERT_TRUE(w.model->error().has_value());
        EXPECT_EQ(*w.model->error(), words.at(failed.what));
        EXPECT_TRUE(w.directory.requestsTo("/api/escrow/grants/esc_a/grant").empty());
    }
}

// Opens two views in turn over one model. The model keeps its state between them, so the test
// shows what a new view must not take over from the one before.
TEST(EscrowView, WhatAnAnswerSaidStaysWithItsSheet)
{
    World w;
    fake::seedAskedEscrowGrant(w.directory, w.seed("esc_a", w.relying, w.relyingMark.signer()));
    fake::seedAskedEscrowGrant(w.directory, w.seed("esc_b", w.relying, w.relyingMark.signer()));
    {
        // The inner block ends this view's life before the second one opens, while the model and
        // its list live on.
        EscrowView view(*w.model, {}, [] {});
        view.resize(600, 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.model->grants().size() == 2 && !w.model->busy(); }, 20000));
        EXPECT_TRUE(w.wait(w.model->refuse(w.grant("esc_a"), QStringLiteral("Not for this purpose."))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<Note*>(QStringLiteral("escrowOutcome")) != nullptr; },
                                    20000));
        // A later answer that is declined at the confirmation: its failure
        // does not stand beside the earlier outcome.
        w.gate->answerWith(PresenceAnswer::cancel);
        EXPECT_FALSE(w.wait(w.model->refuse(w.grant("esc_b"), QStringLiteral("Not for this purpose."))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<Said*>(QStringLiteral("escrowError")) != nullptr; },
                                    20000));
        // Checked after the error has appeared, so the view has already been redrawn for the
        // second answer.
        EXPECT_EQ(view.findChild<Note*>(QStringLiteral("escrowOutcome")), nullptr);
        w.gate->answerWith(PresenceAnswer::allow);
    }

    // The next opening asked nothing yet.
    EscrowView view(*w.model, {}, [] {});
    view.resize(600, 760);
    // Looked at before show(), which starts a read of its own: what is tested here is the state
    // left by the first view, not the result of a new read.
    EXPECT_EQ(view.findChild<Said*>(QStringLiteral("escrowError")), nullptr);
    EXPECT_EQ(view.findChild<Note*>(QStringLiteral("escrowOutcome")), nullptr);

    // A read that fails keeps the list; its failure is not the review's.
    w.gate->answerWith(PresenceAnswer::cancel);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<Said*>(QStringLiteral("escrowError")) != nullptr; }, 20000));
    const auto waiting = view.findChildren<QWidget*>(QStringLiteral("waitingRow"));
    // Two grants were seeded, but esc_a was refused. The refusal of esc_b was declined at the
    // confirmation, so it still waits and is the one row left.
    ASSERT_EQ(waiting.size(), 1);
    QTest::mouseClick(waiting[0], Qt::LeftButton);
    ASSERT_NE(view.reviewDialog(), nullptr);
    auto* review = view.reviewDialog()->findChild<EscrowDepositView*>();
    ASSERT_NE(review, nullptr);
    // Gives the event loop a moment to deliver pending updates. An absence checked at once could
    // pass simply because the error had not arrived yet.
    QTest::qWait(50);
    EXPECT_EQ(review->findChild<Said*>(QStringLiteral("reviewError")), nullptr);
    w.gate->answerWith(PresenceAnswer::allow);
}

// A directory that lists, among this mark's checks, one the relying party
// really signed about another mark: the signature holds, but not for this
// person, and nothing of theirs may go to it.
TEST(EscrowModel, ACheckAboutAnotherMarkIsNoCheckOfThisOne)
{
    World w;
    const Mark otherMark;
    const std::string other = ProcessorClient::registerMark(w.base, otherMark.spki, "Somebody else");
    // The seeding call returns the grant as JSON, which is reused below to write the directory's
    // answer by hand.
    const json mine = fake::seedAskedEscrowGrant(w.directory, w.seed("esc_a", w.relying, w.relyingMark.signer()));
    fake::EscrowSeed elsewhere = w.seed("esc_x", w.relying, w.relyingMark.signer());
    // Only the subject changes; the relying party's real key still signs. The signature is
    // therefore valid, and the subject is the one thing wrong.
    elsewhere.subjectLocator = other;
    const json theirs = fake::seedAskedEscrowGrant(w.directory, elsewhere);
    // Scripted so that both grants are listed under this mark's path, as a directory mixing them
    // up would do.
    w.directory.script("GET", "/api/marks/" + w.subject + "/escrow",
                       fake::FakeDirectory::Reply::json(200, {{"grants", json::array({mine, theirs})}}));

    w.wait(w.model->load());
    ASSERT_EQ(w.model->checked().size(), 2u);
    EXPECT_EQ(w.model->standing("esc_a"), Requests::AskerCheck::verified(w.relying));
    EXPECT_EQ(w.model->standing("esc_x"), Requests::AskerCheck::forged("it was signed for another mark, not for yours"));
    // That needs no device list: one that cannot be read does not hide it.
    EscrowModel::Grant unlisted = w.grant("esc_x");
    // With this locator the earlier test got a lookup that couldn't be checked. Getting the
    // other-mark answer here shows that the subject is compared before the device list is asked
    // for.
    unlisted.relying_locator = "not a mark";
    EXPECT_EQ(w.wait(w.model->checkTask(unlisted)),
              Requests::AskerCheck::forged("it was signed for another mark, not for yours"));

    // Asked to send anyway, the model seals and sends nothing.
    w.directory.clearLog();
    EXPECT_FALSE(w.wait(w.model->grant(w.grant("esc_x"), {World::passport()})));
    EXPECT_EQ(w.model->error(), QStringLiteral("This check is about another mark, not yours, so nothing was sent."));
    // Not even the processor's keys were looked up: the model stops on the subject before its
    // first request.
    EXPECT_TRUE(w.directory.requests().empty());

    // Only this mark's check waits on the person and opens for review; the
    // other is told as what it is, with nothing to send or take back.
    EscrowView view(*w.model, {World::passport()}, [] {});
    view.resize(600, 760);
    view.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.model->busy() && !headingOf(view).isEmpty(); }, 20000));
    // Two grants are listed but the heading counts one, since a check about another mark is not
    // something this person can answer.
    EXPECT_EQ(headingOf(view), QStringLiteral("1 check is waiting on you."));
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("waitingRow")).size(), 1);
    const auto closed = view.findChildren<QWidget*>(QStringLiteral("checkRow"));
    ASSERT_EQ(closed.size(), 1);
    const auto* state = closed[0]->findChild<StateChip*>(QStringLiteral("stateChip"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->text(), QStringLiteral("not about you"));
    EXPECT_TRUE(shows(*closed[0],
                      "This check claims to be from " + EscrowModel::shortMark(QString::fromStdString(w.relying))
                          + ", and it was signed for another mark, not for yours. Treat it as unknown, and do not "
                            "send anything on its account."));
    // Nothing was ever sent for this check, so the row must not offer to take anything back.
    EXPECT_EQ(closed[0]->findChild<TinyButton*>(QStringLiteral("takeBack")), nullptr);
    test::grabSheet(view, QStringLiteral("checks-another-mark"));
}

} } // namespace
} // namespace velmora::app

/*
 * Drives the push registration steps in PushSteps against an in-memory directory and a scripted
 * presence gate. One string in the identity defaults, the fingerprint, is the state the steps
 * share: registerDevice writes it, sendTokenAct replaces its token part, turnOff removes it, and
 * reconcileStep reads it to choose what to do next. The tests check both sides of a step: the
 * fingerprint left on the Mac and the requests the fake directory received. World builds the
 * fixture; the tests on plain strings and on failure texts do without it.
 */
#include "VelmoraVault/Push/PushSteps.h"

#include "VelmoraVault/Notices/NoticeStores.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Push/NoticeKey.h"
#include "VelmoraVault/Push/PushClient.h"
#include "tests/support/chain/ChainJSON.h"
#include "tests/support/directory/FakeDirectory.h"
#include "tests/support/directory/FakePush.h"
#include "tests/support/identity/IdentityWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using velmora::testing::FakeDirectory;
using velmora::testing::FakePush;
using Reply = FakeDirectory::Reply;
using json = nlohmann::json;

namespace {

// The two tokens have to differ, because reconcileStep tells a current token from a new one by the
// SHA-256 hex kept in the fingerprint.
const std::string kToken = "0a1b2c3d";
const std::string kNewToken = "ffee0011";

// A mark whose device list holds this computer's identity key, known to the
// fake directory with its push endpoints.
struct World {
    // Members are built in declaration order, so the identity world is in place when key is
    // created, and group exists when prefs is built on it.
    test::IdentityWorld identity;
    FakeDirectory fake;
    test::ChainBuilder builder;
    IdentityKey key = IdentityKey::create(PresencePolicy::userPresence);
    std::string entryID;
    // Time stands still here, so nothing a step reads from its clock depends on when the tests
    // run.
    FixedClock clock{Date{1'797'051'600}};
    std::shared_ptr<MemoryDefaults> group = std::make_shared<MemoryDefaults>();
    // No test stores anything in group, so prefs answers with its defaults, which appear as
    // "trace,true" at the end of a registered fingerprint.
    NotifyPrefs prefs{group};

    // With listed false the chain gets no entry for this key and entryID stays empty.
    explicit World(bool listed = true)
    {
        // The entry must be in the builder before the chain becomes JSON, or the served chain
        // would lack this computer.
        if (listed) entryID = test::addDeviceKey(builder, key.publicKeyDER()).lowerText();
        const json chain = test::chainJSON(builder);
        FakePush::install(fake);
        FakePush::seedMark(fake, builder.locator(), chain);
        // The roster answer and the fake's seeded mark use the same chain, so both agree on which
        // entry belongs to this key.
        fake.script("GET", "/api/marks/" + builder.locator() + "/roster", Reply::json(200, {{"chain", chain}}));
    }

    // The result borrows the address of clock, so the World must outlive any Setup taken from it.
    PushSteps::Setup setup() const
    {
        PushSteps::Setup s;
        s.base = *Url::parse(fake.baseText());
        s.locator = builder.locator();
        s.clock = &clock;
        return s;
    }
    // Reads the identity defaults, not the group behind prefs; an empty result means no
    // registration is recorded.
    std::optional<std::string> stored() const { return identity.defaults->string(PushSteps::registeredKey); }
    // With no argument this is the path registrations go to; "/notice-key" receives token acts and
    // "/off" receives the request to turn off.
    std::string pushPath(const std::string& rest = "") const { return "/api/marks/" + builder.locator() + "/push" + rest; }
};

// Walks one device through registering, changing its token and turning off. The steps build on
// each other: the token act rewrites the fingerprint that registering stored, and turning off
// removes it.
TEST(PushStepsTest, RegisteringStoresTheFingerprintAndANewTokenNeedsNoConfirmation)
{
    World w;
    w.identity.gate->script({PresenceAnswer::allow});
    const std::string fingerprint = PushSteps::registerDevice(w.setup(), kToken, w.prefs, *w.identity.defaults);
    // The fingerprint has three parts split by "|": the mark's locator, the SHA-256 hex of the
    // token, and the preferences the directory was told. The token itself is not in it.
    EXPECT_EQ(fingerprint, w.builder.locator() + "|" + Canonical::sha256HexOfString(kToken) + "|trace,true");
    EXPECT_EQ(w.stored(), fingerprint);
    ASSERT_EQ(w.identity.gate->requests().size(), 1u);
    EXPECT_EQ(w.identity.gate->requests().front().prompt, "Let this Mac be told when something is waiting");

    const json device = FakePush::device(w.fake, w.builder.locator(), w.entryID);
    ASSERT_FALSE(device.is_null()) << "the directory accepted the registration under this Mac's entry";
    EXPECT_EQ(w.fake.requestsTo(w.pushPath()).back().json()["device"]["bundle_id"], "com.corvane.velmora.mac");

    // A new token: one act signed by the notice key, nobody asked.
    EXPECT_EQ(PushSteps::reconcileStep(w.builder.locator(), kNewToken, w.stored()), PushSteps::Reconcile::sendTokenAct);
    PushSteps::sendTokenAct(w.setup(), kNewToken, *w.identity.defaults);
    // The gate's list keeps growing, so a count still at 1 is the request from registering; a
    // prompt during the token act would make it 2.
    EXPECT_EQ(w.identity.gate->requests().size(), 1u);
    const auto acts = w.fake.requestsTo(w.pushPath("/notice-key"));
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts.front().json()["act"]["action"], "token");
    EXPECT_EQ(w.stored(), w.builder.locator() + "|" + Canonical::sha256HexOfString(kNewToken) + "|trace,true");
    // Once the act has stored the new hash, the same token compares as current, so a second
    // reconcile does not send the act again.
    EXPECT_EQ(PushSteps::reconcileStep(w.builder.locator(), kNewToken, w.stored()), PushSteps::Reconcile::current);

    // Turning off removes the record of it.
    w.identity.gate->script({PresenceAnswer::allow});
    PushSteps::turnOff(w.setup(), *w.identity.defaults);
    EXPECT_EQ(w.stored(), std::nullopt);
    EXPECT_EQ(w.fake.requestsTo(w.pushPath("/off")).size(), 1u);
}

// Both functions work on strings alone, so no World is needed. afterTokenAct swaps the middle part
// of the fingerprint, and reconcileStep compares the first two parts with the present locator and
// token.
TEST(PushStepsTest, ATokenActChangesOnlyTheTokenPartAndPreferencesAloneSendNothing)
{
    const std::string locator = "0123456789abcdef";
    // The preferences differ from the defaults on purpose: a result rebuilt from default
    // preferences would end in "trace,true" and fail.
    const std::string stored = locator + "|" + Canonical::sha256HexOfString(kToken) + "|none,false";
    // The person changed a Lock Screen preference since: the token act could
    // not tell the directory, so the fingerprint keeps what it was told.
    EXPECT_EQ(PushSteps::afterTokenAct(stored, kNewToken),
              locator + "|" + Canonical::sha256HexOfString(kNewToken) + "|none,false");

    // Each input is optional because a mark, a token or a stored fingerprint may not exist yet.
    struct Case {
        const char* why;
        std::optional<std::string> locator;
        std::optional<std::string> token;
        std::optional<std::string> stored;
        PushSteps::Reconcile expected;
    };
    // A missing input gives nothing, and so does a fingerprint of another mark, even though its
    // token matches. A token act therefore needs an existing registration of this same mark.
    // Differing preferences still count as current.
    const std::vector<Case> cases = {
        {"token before any mark", std::nullopt, kToken, stored, PushSteps::Reconcile::nothing},
        {"no token yet", locator, std::nullopt, stored, PushSteps::Reconcile::nothing},
        {"first run", locator, kToken, std::nullopt, PushSteps::Reconcile::nothing},
        {"another mark's record", "fedcba9876543210", kToken, stored, PushSteps::Reconcile::nothing},
        {"same token", locator, kToken, stored, PushSteps::Reconcile::current},
        {"same token, other preferences", locator, kToken,
         locator + "|" + Canonical::sha256HexOfString(kToken) + "|trace,true", PushSteps::Reconcile::current},
        {"new token", locator, kNewToken, stored, PushSteps::Reconcile::sendTokenAct},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(PushSteps::reconcileStep(c.locator, c.token, c.stored), c.expected);
    }
    EXPECT_TRUE(PushSteps::isRegistered(stored, locator));
    // This locator is the stored one without its last character, so a plain prefix comparison that
    // ignored the "|" would wrongly match.
    EXPECT_FALSE(PushSteps::isRegistered(stored, "0123456789abcde"));
}

TEST(PushStepsTest, ADeclinedConfirmationChangesNothing)
{
    World w;
    w.identity.gate->script({PresenceAnswer::cancel});
    try {
        PushSteps::registerDevice(w.setup(), kToken, w.prefs, *w.identity.defaults);
        // Reached only if the call returns. ADD_FAILURE records the failure without throwing, so
        // the handler below does not see it.
        ADD_FAILURE() << "registered without confirmation";
    } catch (const std::exception& failure) {
        EXPECT_TRUE(PushSteps::isDeclined(failure));
    }
    EXPECT_EQ(w.stored(), std::nullopt);
    // No request at all shows that the confirmation comes before anything is sent.
    EXPECT_TRUE(w.fake.requestsTo(w.pushPath()).empty());

    // A recognisable value stands in the record, so the last check can tell an untouched record
    // from a rewritten or removed one.
    w.identity.defaults->set(PushSteps::registeredKey, std::string("kept"));
    w.identity.gate->script({PresenceAnswer::cancel});
    try {
        PushSteps::turnOff(w.setup(), *w.identity.defaults);
        ADD_FAILURE() << "turned off without confirmation";
    } catch (const std::exception& failure) {
        EXPECT_TRUE(PushSteps::isDeclined(failure));
    }
    EXPECT_EQ(w.stored(), "kept");
}

// A key missing from the chain does not stop the steps on the Mac: they send an empty entry id,
// and the caller gets the client's failure afterwards.
TEST(PushStepsTest, AComputerMissingFromItsListStillSendsWithAnEmptyEntry)
{
    World w(false);
    // Two answers, one for registering and one for turning off, since each step asks for its own
    // confirmation.
    w.identity.gate->script({PresenceAnswer::allow, PresenceAnswer::allow});
    EXPECT_THROW(PushSteps::registerDevice(w.setup(), kToken, w.prefs, *w.identity.defaults), PushClient::Failure);
    ASSERT_EQ(w.fake.requestsTo(w.pushPath()).size(), 1u);
    EXPECT_EQ(w.fake.requestsTo(w.pushPath()).front().json()["device"]["entry_id"], "");
    EXPECT_THROW(PushSteps::turnOff(w.setup(), *w.identity.defaults), PushClient::Failure);
    EXPECT_EQ(w.fake.requestsTo(w.pushPath("/off")).front().json()["entry_id"], "");
}

TEST(PushStepsTest, FailuresHaveTheirSentences)
{
    struct Case {
        const char* why;
        // Throws rather than returns, because the failures are of different types; catching them
        // by reference to std::exception keeps the real type for failureText.
        std::function<void()> fail;
        std::string expected;
    };
    // Known refusal codes have their own sentence. Otherwise the status decides: 400 with an
    // unlisted code reads as a refusal, 503 as trouble at the directory. An unreadable answer and
    // a missing notice key share one sentence.
    const std::vector<Case> cases = {
        {"token in use", [] { throw PushClient::Failure::refused(409, "token-in-use"); },
         "Another mark is using this Mac's notifications."},
        {"503 without a code", [] { throw PushClient::Failure::refused(503); },
         "The directory had a problem. Try again."},
        {"clock off", [] { throw PushClient::Failure::refused(401, "not-fresh"); },
         "This Mac's clock is off, so the directory refused it."},
        {"typed wait", [] { throw PushClient::Failure::refused(403, "typed-wait"); },
         "This device was added by typing its code, so it waits a day first."},
        {"platform", [] { throw PushClient::Failure::refused(403, "platform-not-allowed"); },
         "Only an iPhone, iPad or Mac can be told."},
        {"other code below 500", [] { throw PushClient::Failure::refused(400, "bad-request"); },
         "The directory refused it."},
        {"no token", [] { throw PushSteps::Failure::noToken(); },
         "Apple has not given this Mac a notification address yet. Try again in a moment."},
        {"keychain", [] { throw NoticeKey::Failure::keychain(-25291); },
         "This Mac's keychain refused the notice key (-25291)."},
        {"unreadable", [] { throw PushClient::Failure::unreadable(); }, "The directory could not be reached."},
        {"no notice key", [] { throw PushSteps::Failure::noNoticeKey(); }, "The directory could not be reached."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        try {
            c.fail();
        } catch (const std::exception& failure) {
            EXPECT_EQ(PushSteps::failureText(failure), c.expected);
        }
    }
}

// A fresh World has not registered, so there is no notice key to sign with. The step throws before
// it sends anything, and no confirmation is scripted because none is asked for.
TEST(PushStepsTest, ANewTokenWithoutANoticeKeyIsNotSent)
{
    World w;
    EXPECT_THROW(PushSteps::sendTokenAct(w.setup(), kNewToken, *w.identity.defaults), PushSteps::Failure);
    EXPECT_TRUE(w.fake.requestsTo(w.pushPath("/notice-key")).empty());
}

} // namespace

} } // namespace

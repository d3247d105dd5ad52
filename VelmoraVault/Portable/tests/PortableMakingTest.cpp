#include "tests/support/portable/MarkWorld.h"
#include "tests/support/directory/FakeMarks.h"

#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;
using velmora::testing::FakeDirectory;
using velmora::testing::FakeMarks;

namespace {

// A record storage that reads "nothing stored" and refuses every write.
class RefusingStorage final : public RecordStorage::Backend {
public:
    std::optional<Bytes> read() override { return std::nullopt; }
    void write(const Bytes&) override { throw Error("storage refused"); }
    void remove() override {}
};

// The identity's own way to the directory: every request gives up after a
// second without an answer, and reads of a chain fail as a lost connection
// while `chainDown` is set.
class FlakyWay final : public HTTPSession {
public:
    HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override
    {
        if (chainDown && request.method == "GET" && request.url.absoluteString().ends_with("/roster"))
            throw URLError(URLError::networkConnectionLost);
        HTTPRequest quick = request;
        quick.timeoutSeconds = 1;
        return VelmoraHTTP::session().send(quick, stop);
    }
    std::atomic<bool> chainDown{false};
};

// A live identity over the world's directory, reached the flaky way.
struct FlakyMaker {
    explicit FlakyMaker(MarkWorld& w)
        : identity(DirectoryClient(*Url::parse(w.fake.baseText()), way, w.pacer, w.clock), w.clock, "UTC")
    {
    }
    FlakyWay way;
    LivePortableIdentity identity;
};

// What this Mac keeps and what the directory holds agree: with a mark
// there, this Mac has its key and a record of it; with none, neither.
void expectAgreement(MarkWorld& w)
{
    const std::vector<std::string> held = FakeMarks::withChains(w.fake);
    ASSERT_LE(held.size(), 1u);
    if (held.empty()) {
        EXPECT_FALSE(IdentityKey::exists());
        EXPECT_FALSE(IdentityRecord::load().has_value());
        return;
    }
    ASSERT_TRUE(IdentityKey::exists()) << "the directory holds a mark whose key is gone";
    const std::optional<IdentityRecord> record = IdentityRecord::load();
    ASSERT_TRUE(record.has_value()) << "the directory holds a mark this Mac has no record of";
    EXPECT_EQ(record->locator, held[0]);
    const Roster first = w.client.chainRead(held[0]).state.chain.at(0).roster;
    ASSERT_EQ(first.entries.size(), 1u);
    EXPECT_EQ(first.entries[0].id, record->entryID);
    EXPECT_EQ(first.entries[0].publicKey, IdentityKey::load().publicKeyDER());
    EXPECT_EQ(record->pin.version, 1);
    EXPECT_TRUE(IdentityBreadcrumb::get());
}

} // namespace

TEST(PortableMaking, RegistersTheFirstVersionStatementAndDeviceKeyAndStoresTheRecord)
{
    MarkWorld w;
    LivePortableIdentity::writeRemovedMarker("Old Mac", Date{1'700'000'000});
    const IdentityRecord record = w.make();

    const std::vector<FakeDirectory::Request> posts = w.fake.requestsTo("/api/marks");
    ASSERT_EQ(posts.size(), 1u);
    const nlohmann::json body = posts[0].json();
    EXPECT_EQ(body["genesis"]["roster"]["version"], 1);
    EXPECT_EQ(body["admission"]["path"], "genesis");
    EXPECT_EQ(body["public_key"], base64URLString(record.rootPublicKey));
    const nlohmann::json& device = body["device"];
    EXPECT_EQ(device["statement"]["attestation_status"], "unsupported");
    EXPECT_EQ(device["statement"]["presence"], "user_presence");
    EXPECT_EQ(device["statement"]["platform"], "mac");
    EXPECT_EQ(device["statement"]["signing_key"], base64URLString(IdentityKey::load().publicKeyDER()));
    EXPECT_TRUE(device["attestation"].is_null());
    EXPECT_TRUE(device["device_key"].is_object());
    EXPECT_EQ(device["entry_id"], record.entryID.lowerText());

    EXPECT_EQ(record.joinedVia, JoinPath::genesis);
    EXPECT_EQ(record.kind, EntryKind::device);
    EXPECT_FALSE(record.rootIsThisDevice);
    const ChainRead read = w.client.chainRead(record.locator);
    EXPECT_EQ(record.pin, (RosterPin{1, read.state.headHash}));
    EXPECT_EQ(record.chain, read.state.chain);
    EXPECT_EQ(record.admissions.size(), 1u);

    EXPECT_TRUE(IdentityBreadcrumb::get());
    EXPECT_EQ(LivePortableIdentity::readRemovedMarker(), std::nullopt);
    // One prompt each for the challenge, the statement and the device key.
    const std::vector<PresenceRequest> asked = w.world.gate->requests();
    ASSERT_EQ(asked.size(), 3u);
    for (const PresenceRequest& request : asked) EXPECT_EQ(request.prompt, "Make your mark");
    // The registration's device key is the mark's device-key row.
    const std::vector<DeviceKeyRow> rows = w.client.deviceKeyRows(record.locator);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key.key.id, record.entryID);
    EXPECT_TRUE(rows[0].key.verify());
    // It is offered to the relay too; this directory has none, and that is no failure.
    const std::vector<FakeDirectory::Request> relay = w.fake.requestsTo("/api/marks/" + record.locator + "/device-keys");
    ASSERT_FALSE(relay.empty());
    EXPECT_EQ(relay.front().method, "POST");
    EXPECT_EQ(relay.front().json()["key"]["id"], record.entryID.lowerText());
}

TEST(PortableMaking, ACancelledPromptOrARefusedRegistrationLeavesNoKey)
{
    {
        SCOPED_TRACE("cancelled at the challenge");
        MarkWorld w;
        w.world.gate->script({PresenceAnswer::cancel});
        EXPECT_THROW(w.identity.makeMark(), IdentityKey::SigningError);
        EXPECT_FALSE(IdentityKey::exists());
        EXPECT_FALSE(w.identity.hasDeviceList());
        EXPECT_TRUE(w.fake.requestsTo("/api/attest/challenge").empty());
        EXPECT_TRUE(w.fake.requestsTo("/api/marks").empty());
    }
    {
        SCOPED_TRACE("registration refused");
        MarkWorld w;
        w.fake.script("POST", "/api/marks", FakeDirectory::Reply::json(422, {{"error", "no"}, {"code", "bad"}}));
        EXPECT_THROW(w.identity.makeMark(), DirectoryClient::Refusal);
        EXPECT_FALSE(IdentityKey::exists());
        EXPECT_FALSE(w.identity.hasDeviceList());
        EXPECT_FALSE(IdentityBreadcrumb::get());
    }
}

TEST(PortableMaking, AStrayKeyIsReplacedButAnUnreadableRecordKeepsItsKey)
{
    {
        SCOPED_TRACE("stray key, nothing stored");
        MarkWorld w;
        const Bytes stray = IdentityKey::create(PresencePolicy::userPresence).publicKeyDER();
        w.make();
        EXPECT_NE(IdentityKey::load().publicKeyDER(), stray);
    }
    {
        SCOPED_TRACE("record that does not read");
        MarkWorld w;
        const Bytes live = IdentityKey::create(PresencePolicy::userPresence).publicKeyDER();
        w.world.record->write(Bytes{'{', 'x'});
        EXPECT_THROW(w.identity.makeMark(), IdentityKey::Failure);
        ASSERT_TRUE(IdentityKey::exists());
        EXPECT_EQ(IdentityKey::load().publicKeyDER(), live);
        EXPECT_TRUE(w.fake.requestsTo("/api/marks").empty());
    }
}

TEST(PortableMaking, ARegisteredMarkKeepsItsKeyWhenTheFollowUpFails)
{
    {
        SCOPED_TRACE("the chain read fails: the record holds the registered first version");
        MarkWorld w;
        w.fake.on("GET", "/api/marks/([^/]+)/roster", [](const FakeDirectory::Request&, const std::smatch&, FakeDirectory::State&) {
            return FakeDirectory::Reply::json(500, {{"error", "down"}});
        });
        const IdentityRecord record = w.make();
        EXPECT_TRUE(IdentityKey::exists());
        ASSERT_EQ(record.chain.size(), 1u);
        EXPECT_EQ(record.pin, RosterPin::of(record.chain[0]));
        EXPECT_EQ(record.chain[0].roster.entries.at(0).id, record.entryID);
        EXPECT_EQ(record.admissions.size(), 1u);
    }
    {
        SCOPED_TRACE("the record cannot be saved: reported, key kept");
        MarkWorld w;
        RecordStorage::shared().setCurrent(std::make_shared<RefusingStorage>());
        EXPECT_THROW(w.identity.makeMark(), Error);
        EXPECT_TRUE(IdentityKey::exists());
        EXPECT_EQ(w.fake.requestsTo("/api/marks").size(), 1u);
        EXPECT_FALSE(IdentityBreadcrumb::get());
    }
}

// The registration's answer is lost (cut off, or never comes), whether or not
// the directory applied it: the mark is kept when the directory holds it and
// gone from both sides when it does not.
TEST(PortableMaking, ARegistrationWhoseAnswerIsLostEndsWithBothSidesAgreeing)
{
    using Delivery = FakeDirectory::Reply::Delivery;
    struct Case {
        const char* name;
        std::function<void(FakeDirectory&)> directory;
        bool made;
    };
    const std::vector<Case> cases = {
        {"applied, answer cut off",
         [](FakeDirectory& f) { f.afterApplying("POST", "/api/marks", Delivery::cutOff); }, true},
        {"applied, no answer: timed out",
         [](FakeDirectory& f) { f.afterApplying("POST", "/api/marks", Delivery::silent); }, true},
        {"not applied, no answer: timed out",
         [](FakeDirectory& f) { f.script("POST", "/api/marks", FakeDirectory::Reply::silent()); }, false},
        {"not applied, the directory failing",
         [](FakeDirectory& f) { f.script("POST", "/api/marks", FakeDirectory::Reply::json(503, {{"error", "busy"}})); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkWorld w;
        FlakyMaker maker(w);
        c.directory(w.fake);
        if (c.made) {
            EXPECT_NO_THROW(maker.identity.makeMark());
        } else {
            EXPECT_ANY_THROW(maker.identity.makeMark());
        }
        EXPECT_EQ(FakeMarks::withChains(w.fake).size(), c.made ? 1u : 0u);
        expectAgreement(w);
        EXPECT_EQ(w.fake.requestsTo("/api/marks").size(), 1u);
    }
}

// Neither the registration's answer nor the chain can be read: nothing is
// deleted, the person is told that it is not known yet, and trying again
// once the directory answers finishes the same mark without making another.
TEST(PortableMaking, AMarkWhoseRegistrationCannotBeReadBackIsKeptAndFinishedLater)
{
    MarkWorld w;
    FlakyMaker maker(w);
    w.fake.afterApplying("POST", "/api/marks", FakeDirectory::Reply::Delivery::cutOff);
    maker.way.chainDown = true;
    EXPECT_EQ(test::refusalOf([&] { maker.identity.makeMark(); }),
              "The directory did not say whether it registered your mark, so this Mac keeps its key. Try again to "
              "finish.");
    ASSERT_EQ(FakeMarks::withChains(w.fake).size(), 1u);
    ASSERT_TRUE(IdentityKey::exists());
    const Bytes key = IdentityKey::load().publicKeyDER();
    EXPECT_FALSE(IdentityRecord::load().has_value());

    // A listing while the directory still cannot be read says the same and
    // leaves the key.
    EXPECT_EQ(test::refusalOf([&] { (void)maker.identity.listing(); }),
              "The directory did not say whether it registered your mark, so this Mac keeps its key. Try again to "
              "finish.");
    ASSERT_TRUE(IdentityKey::exists());

    maker.way.chainDown = false;
    maker.identity.makeMark();
    EXPECT_EQ(IdentityKey::load().publicKeyDER(), key);
    expectAgreement(w);
    EXPECT_EQ(w.fake.requestsTo("/api/marks").size(), 1u);
}

} } // namespace

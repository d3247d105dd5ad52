#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Support/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;
using test::MarkWorld;
using velmora::testing::FakeDirectory;

namespace {

// A record storage that reads "nothing stored" and refuses every write.
class RefusingStorage final : public RecordStorage::Backend {
public:
    std::optional<Bytes> read() override { return std::nullopt; }
    void write(const Bytes&) override { throw Error("storage refused"); }
    void remove() override {}
};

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

} } // namespace

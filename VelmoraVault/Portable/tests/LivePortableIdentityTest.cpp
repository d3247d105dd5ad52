/*
 * Checks what LivePortableIdentity answers from local state alone: the removed marker, the refusal
 * sentences, the device list and root key, forgetting, and recovery kit drafts. A World is built
 * before the identity is used, and both the identity and its static readers see what a test puts
 * into that World's defaults, key store and record. No test here scripts a directory reply, so the
 * expected results are those reached without one.
 */
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "tests/support/portable/MarkWorld.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Vault/VaultCrypto.h"
#include "tests/support/identity/IdentityWorld.h"

#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// The parse result is dereferenced without a check, so a text that does not parse must not be put
// here.
const Url kBase = *Url::parse("http://127.0.0.1:9/");

using World = test::IdentityWorld;

} // namespace

// A marker needs a dictionary whose "on" is a number. A missing, empty or non-text "by" does not
// spoil it but gives a marker without a remover, while a bad "on" drops the marker even when "by"
// is good.
TEST(LivePortableIdentityTest, RemovedMarkerReadsOnlyWithANumericOn)
{
    using Marker = LivePortableIdentity::RemovedMarker;
    struct Case {
        const char* name;
        // No value means the key is never set, which is different from setting an empty
        // dictionary.
        std::optional<Defaults::Value> stored;
        std::optional<Marker> expected;
    };
    // In the full row 1765403200.5 comes back with its half second. In the last row an integer
    // 1765403200 is accepted as well, so "on" need not be stored as a floating-point number.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"not a dictionary", Defaults::Value(1765403200.0), std::nullopt},
        {"no on", Defaults::Dictionary{{"by", std::string("Desk")}}, std::nullopt},
        {"on as text", Defaults::Dictionary{{"on", std::string("1765403200")}, {"by", std::string("Desk")}}, std::nullopt},
        {"full", Defaults::Dictionary{{"on", 1765403200.5}, {"by", std::string("Desk")}}, Marker{"Desk", Date{1765403200.5}}},
        {"empty by", Defaults::Dictionary{{"on", 1765403200.5}, {"by", std::string()}}, Marker{std::nullopt, Date{1765403200.5}}},
        {"by not text", Defaults::Dictionary{{"on", 10.0}, {"by", true}}, Marker{std::nullopt, Date{10}}},
        {"whole-number on", Defaults::Dictionary{{"on", std::int64_t{1765403200}}}, Marker{std::nullopt, Date{1765403200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new World for each row, so no row reads a marker that an earlier one stored.
        World world;
        if (c.stored) world.defaults->set(LivePortableIdentity::removedMarkerKey, *c.stored);
        EXPECT_EQ(LivePortableIdentity::readRemovedMarker(), c.expected);
    }
}

TEST(LivePortableIdentityTest, RefusalsCarryTheirSentencesWhateverTheState)
{
    // No record is stored in this World, which is why listing, removing, ending the mark and
    // replacing the key share one sentence.
    World world;
    LivePortableIdentity identity(kBase);
    EXPECT_EQ(test::refusalOf([&] { identity.confirmRotation(RotationRequest{}); }),
              "Confirming a replaced device from here comes with the next Velmora update. Until then it counts as "
              "newly added for three days.");
    EXPECT_EQ(test::refusalOf([&] { identity.requestItems(); }),
              "Your details come to this device the next time your other device opens Velmora.");
    EXPECT_EQ(test::refusalOf([&] { identity.listing(); }), "This device has no list of devices yet.");
    EXPECT_EQ(test::refusalOf([&] { identity.removeThisDevice(); }), "This device has no list of devices yet.");
    EXPECT_EQ(test::refusalOf([&] { identity.endMark(); }), "This device has no list of devices yet.");
    EXPECT_EQ(test::refusalOf([&] { identity.replaceKey(); }), "This device has no list of devices yet.");
    const std::string noDevice =
        "No device is waiting with that code. Check the code on the other screen, or make a new one there.";
    // The review is default-made and no code was reviewed before, so there is no waiting device to
    // admit.
    EXPECT_EQ(test::refusalOf([&] { identity.admit(JoinReview{}, false); }), noDevice);
    // Progress is reported as a stage and not thrown: with no admission under way it is Failed,
    // with the sentence admit was refused with.
    EXPECT_EQ(identity.admitProgress(), AdmitStage{AdmitStage::Failed{noDevice}});
    EXPECT_EQ(identity.alarm(), std::nullopt);
    // Nothing to follow before a join starts: no request is made.
    EXPECT_EQ(identity.joinStatus(), JoinStage{JoinStage::Idle{}});
    // Unlike admit, finishJoin does not throw here; the same sentence comes back inside a Failed
    // stage.
    EXPECT_EQ(identity.finishJoin(std::nullopt), JoinStage{JoinStage::Failed{noDevice}});
    // An exception of another type is still shown to the person, with its own text as the
    // sentence.
    EXPECT_EQ(PortableUnavailable::sentence(std::runtime_error("plain")), "plain");
    // Refusals compare by their sentence: two built separately from "A." are equal, and "A." and
    // "B." are not.
    EXPECT_EQ(PortableUnavailable::refused("A."), PortableUnavailable::refused("A."));
    EXPECT_FALSE(PortableUnavailable::refused("A.") == PortableUnavailable::refused("B."));
}

TEST(LivePortableIdentityTest, DeviceListAndRootKeyComeFromAReadableRecord)
{
    // The one identity object is asked three times, before the record, with it and after it is
    // damaged, so its answers must follow the stored record and not a copy kept from the first
    // ask.
    World world;
    LivePortableIdentity identity(kBase);
    EXPECT_FALSE(identity.hasDeviceList());
    EXPECT_EQ(identity.rootPublicKey(), std::nullopt);

    // The bytes need not form a real key here: 91 times 0x42 goes in and the same 91 bytes must
    // come out.
    const Bytes root(91, 0x42);
    World::storeListWithRoot(root);
    EXPECT_TRUE(identity.hasDeviceList());
    EXPECT_EQ(identity.rootPublicKey(), root);

    // These two bytes are not valid JSON. A record that cannot be read counts as no device list,
    // without an exception.
    world.record->write(Bytes{'{', 'x'});
    EXPECT_FALSE(identity.hasDeviceList());
    EXPECT_EQ(identity.rootPublicKey(), std::nullopt);
}

TEST(LivePortableIdentityTest, ForgettingRemovesKeyAndRecordAndNeverFails)
{
    // The first call runs with nothing stored, so forgetting must also accept a computer that has
    // neither key nor record.
    World world;
    LivePortableIdentity identity(kBase);
    EXPECT_NO_THROW(identity.forgetLocalState());

    // Both the key and the record are in place before the failure is armed; otherwise the checks
    // below could not tell which of the two was removed.
    IdentityKey::create(PresencePolicy::none);
    World::storeListWithRoot(Bytes(91, 1));
    // A failing key deletion does not keep the record.
    KeyStore::shared()->failNext(KeyStore::Operation::remove, -34018);
    EXPECT_NO_THROW(identity.forgetLocalState());
    // The key survives its failed deletion while the record is gone, so the steps of forgetting do
    // not depend on each other.
    EXPECT_TRUE(IdentityKey::exists());
    EXPECT_FALSE(identity.hasDeviceList());

    // The armed failure was for one removal. This call finds no record any more and must still
    // delete the key left behind.
    identity.forgetLocalState();
    EXPECT_FALSE(IdentityKey::exists());

    // The vault's wrapping key goes too.
    (void)VaultCrypto::createWrappingKey();
    // Key and record are already gone by now, so the wrapping key has to be removed even when
    // nothing else is left to forget.
    identity.forgetLocalState();
    EXPECT_EQ(world.store->find(VaultCrypto::wrappingTag()).key, std::nullopt);
}

// A draft is a proposal: it has seven words and a suggested file name, but its file stays empty.
// Two drafts from one identity must differ in their words, so the words are not kept from one call
// to the next.
TEST(LivePortableIdentityTest, EachKitDraftHasANewKeyAndNewWordsAndNoFile)
{
    World world;
    LivePortableIdentity identity(kBase);
    const KitDraft first = identity.draftKit();
    const KitDraft second = identity.draftKit();
    EXPECT_EQ(first.words.size(), 7u);
    EXPECT_NE(first.words, second.words);
    for (const KitDraft& draft : {first, second}) {
        EXPECT_EQ(draft.fileName, "Velmora recovery kit.velmorakit");
        EXPECT_EQ(draft.file, std::nullopt);
    }
}

} } // namespace

/*
 * Pins the exact texts and numbers behind the device enumerations: raw strings, JSON conversion,
 * platform properties, key access flags and the policy chosen for this device. Most checks are
 * pure table lookups. The last test swaps the process-wide presence gate for a scripted one and
 * puts the installed one back at the end.
 */
#include "VelmoraVault/Roster/DeviceEnumerations.h"

#include "VelmoraVault/Platform/PresenceGate.h"
#include "VelmoraVault/Roster/DataCorrupted.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

TEST(DeviceEnumerationsTest, RawTextsRoundTripExactly)
{
    // Going from value to text and back catches two values that share a text, as well as a text
    // that the reader does not know.
    for (auto path : allCases<JoinPath>()) EXPECT_EQ(fromRawValue<JoinPath>(rawValue(path)), path);
    for (auto p : allCases<DevicePlatform>()) EXPECT_EQ(fromRawValue<DevicePlatform>(rawValue(p)), p);
    for (auto p : allCases<PresencePolicy>()) EXPECT_EQ(fromRawValue<PresencePolicy>(rawValue(p)), p);
    for (auto k : allCases<EntryKind>()) EXPECT_EQ(fromRawValue<EntryKind>(rawValue(k)), k);
    EXPECT_EQ(allCases<JoinPath>().size(), 8u);
    EXPECT_EQ(allCases<DevicePlatform>().front(), DevicePlatform::iphone);

    EXPECT_EQ(fromRawValue<JoinPath>("paired_watch"), JoinPath::pairedWatch);
    EXPECT_EQ(fromRawValue<JoinPath>("kit_made"), JoinPath::kitMade);
    // Case names and other capitalizations must not be accepted in place of the raw text:
    // "paired_watch" reads, "pairedWatch" does not.
    for (const char* text : {"pairedWatch", "kitMade", "Scanned", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRawValue<JoinPath>(text));
    }
    for (const char* text : {"Mac", "MAC", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRawValue<DevicePlatform>(text));
    }
    EXPECT_EQ(fromRawValue<PresencePolicy>("biometry_current_set"), PresencePolicy::biometryCurrentSet);
    // Pins the numeric value too, so reordering the enumerators or inserting one before none fails
    // here.
    EXPECT_EQ(static_cast<int>(PresencePolicy::none), 3);
}

TEST(DeviceEnumerationsTest, JSONStringsAndCorruptValues)
{
    EXPECT_EQ(nlohmann::json(JoinPath::pairedWatch), "paired_watch");
    EXPECT_EQ(nlohmann::json("kit_made").get<JoinPath>(), JoinPath::kitMade);
    EXPECT_EQ(nlohmann::json("member").get<EntryKind>(), EntryKind::member);
    // Unlike fromRawValue, which returns none, the JSON reader throws on an unknown text, and also
    // on a value that is not a string.
    EXPECT_THROW(nlohmann::json("kitMade").get<JoinPath>(), DataCorrupted);
    EXPECT_THROW(nlohmann::json(2).get<DevicePlatform>(), DataCorrupted);
}

TEST(DeviceEnumerationsTest, PlatformAndPolicyProperties)
{
    struct Case {
        DevicePlatform platform;
        const char* label;
        bool mayBeDevice;
        bool hasWrapping;
    };
    const std::vector<Case> cases = {
        {DevicePlatform::iphone, "iPhone", true, true},       {DevicePlatform::ipad, "iPad", true, true},
        {DevicePlatform::mac, "Mac", true, true},             {DevicePlatform::watch, "Apple Watch", false, true},
        {DevicePlatform::browser, "Browser", false, false},   {DevicePlatform::processor, "Processor", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(publicLabel(c.platform), c.label);
        EXPECT_EQ(mayBeDevice(c.platform), c.mayBeDevice);
        EXPECT_EQ(hasWrappingKey(c.platform), c.hasWrapping);
    }
    // Bit 30 is set for all four policies. The first three add one bit each, 3, 4 and 0 in this
    // order, and none adds nothing, which leaves 0x40000000.
    EXPECT_EQ(accessFlags(PresencePolicy::biometryCurrentSet), (1u << 30) | (1u << 3));
    EXPECT_EQ(accessFlags(PresencePolicy::userPresence), (1u << 30) | (1u << 4));
    EXPECT_EQ(accessFlags(PresencePolicy::watchWrist), (1u << 30) | 1u);
    EXPECT_EQ(accessFlags(PresencePolicy::none), 1u << 30);
    // Comparing two truth values tests both directions: watchWrist must have this accessibility
    // and the other policies must not.
    for (auto p : allCases<PresencePolicy>())
        EXPECT_EQ(accessibility(p) == KeyAccessibility::whenPasscodeSetThisDeviceOnly, p == PresencePolicy::watchWrist);
    EXPECT_EQ(presencePolicyForThisDevice(true), PresencePolicy::biometryCurrentSet);
}

TEST(DeviceEnumerationsTest, ThisDevicesPolicyFollowsThePresenceGate)
{
    // The gate is shared by the whole process, so it is saved here and restored last. The checks
    // between are EXPECTs, which continue after a failure; an ASSERT would return early and leave
    // the scripted gate installed for later tests.
    const auto installed = PresenceGate::shared();
    auto gate = std::make_shared<ScriptedPresenceGate>();
    PresenceGate::setShared(gate);
    EXPECT_EQ(presencePolicyForThisDevice(), PresencePolicy::userPresence) << "no biometry";
    gate->setBiometryAvailable(true);
    EXPECT_EQ(presencePolicyForThisDevice(), PresencePolicy::biometryCurrentSet) << "enrolled biometry";
    // Choosing a policy may look at whether biometry is available but must not raise a prompt; the
    // scripted gate would have recorded a request.
    EXPECT_TRUE(gate->requests().empty()) << "nobody is asked";
    PresenceGate::setShared(installed);
}

} } // namespace

/*
 * Checks that PendingPortableIdentity refuses without needing any set-up. Questions about state
 * give empty answers, progress questions give a Failed stage with the not-in-this-build sentence,
 * and the actions tried here throw PortableUnavailable.
 */
#include "VelmoraVault/Portable/PendingPortableIdentity.h"

#include <gtest/gtest.h>

#include <functional>

namespace { namespace VELMORA_UNITY_ID {

using namespace velmora;

namespace {

// Gives the text of a PortableUnavailable. Another exception type passes through and fails the
// test, and a call that returns gives a text that matches no expected sentence.
std::string refusal(const std::function<void()>& call)
{
    try {
        call();
    } catch (const PortableUnavailable& failure) {
        return failure.what();
    }
    return "(nothing thrown)";
}

} // namespace

TEST(PendingPortableIdentityTest, RefusesNearlyEverything)
{
    PendingPortableIdentity pending;
    const std::string notHere = PortableUnavailable::notInThisBuildSentence;
    EXPECT_FALSE(pending.hasDeviceList());
    EXPECT_EQ(pending.rootPublicKey(), std::nullopt);
    EXPECT_EQ(pending.alarm(), std::nullopt);
    // Making a mark has a sentence of its own, unlike the other refusals here.
    EXPECT_EQ(refusal([&] { pending.makeMark(); }), "A mark cannot be made from here.");
    EXPECT_EQ(pending.admitProgress(), AdmitStage{AdmitStage::Failed{notHere}});
    EXPECT_EQ(pending.joinStatus(), JoinStage{JoinStage::Failed{notHere}});
    EXPECT_EQ(refusal([&] { pending.listing(); }), notHere);
    EXPECT_EQ(refusal([&] { pending.remove(DeviceSummary{}); }), notHere);
    EXPECT_EQ(refusal([&] { pending.cancelWaitingChange(); }), notHere);
    EXPECT_EQ(refusal([&] { pending.confirmRotation(RotationRequest{}); }), notHere);
    EXPECT_EQ(refusal([&] { pending.draftKit(); }), notHere);
    // Caught by hand because refusal() keeps just the text, and kind() needs the exception itself.
    try {
        pending.endMark();
        ADD_FAILURE() << "ending the mark was not refused";
    } catch (const PortableUnavailable& failure) {
        EXPECT_EQ(failure.kind(), PortableUnavailable::Case::notInThisBuild);
    }
}

} } // namespace

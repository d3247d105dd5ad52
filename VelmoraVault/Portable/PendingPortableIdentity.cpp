/*
 * Holds no state and turns each call down in one of three ways: makeMark throws its own sentence,
 * the two progress polls return a failed stage, and the rest throw through refuse.
 */
#include "VelmoraVault/Portable/PendingPortableIdentity.h"

namespace velmora {

namespace {
// Being noreturn lets the functions below that declare a result consist of this call alone, with
// no value to make up.
[[noreturn]] void refuse() { throw PortableUnavailable::notInThisBuild(); }
} // namespace

void PendingPortableIdentity::makeMark() { throw PortableUnavailable::refused("A mark cannot be made from here."); }

AdmitStage PendingPortableIdentity::admitProgress()
{
    // The interface promises that the two polls never throw, so here the sentence travels as a
    // value in the Failed case, where a polling screen finds it.
    return AdmitStage{AdmitStage::Failed{PortableUnavailable::notInThisBuildSentence}};
}

JoinStage PendingPortableIdentity::joinStatus()
{
    return JoinStage{JoinStage::Failed{PortableUnavailable::notInThisBuildSentence}};
}

// From here down the arguments are ignored: no input, valid or not, changes the outcome, and none
// of these calls returns.
DeviceListing PendingPortableIdentity::listing() { refuse(); }
void PendingPortableIdentity::checkWaitingChange() { refuse(); }
void PendingPortableIdentity::confirmRotation(const RotationRequest&) { refuse(); }
JoinReview PendingPortableIdentity::review(const std::string&, bool) { refuse(); }
void PendingPortableIdentity::admit(const JoinReview&, bool) { refuse(); }
PairingCode PendingPortableIdentity::startJoining() { refuse(); }
JoinStage PendingPortableIdentity::finishJoin(const std::optional<std::vector<std::string>>&) { refuse(); }
std::int64_t PendingPortableIdentity::requestItems() { refuse(); }
RemoveOutcome PendingPortableIdentity::remove(const DeviceSummary&) { refuse(); }
RemoveOutcome PendingPortableIdentity::removeThisDevice() { refuse(); }
void PendingPortableIdentity::endMark() { refuse(); }
void PendingPortableIdentity::cancelWaitingChange() { refuse(); }
ReplaceOutcome PendingPortableIdentity::replaceKey() { refuse(); }
void PendingPortableIdentity::grantItems(const DeviceSummary&) { refuse(); }
KitDraft PendingPortableIdentity::draftKit() { refuse(); }
KitDraft PendingPortableIdentity::addKit(const KitDraft&) { refuse(); }
bool PendingPortableIdentity::checkKit(const std::filesystem::path&, const std::vector<std::string>&) { refuse(); }
void PendingPortableIdentity::forgetLocalState() { refuse(); }

} // namespace velmora

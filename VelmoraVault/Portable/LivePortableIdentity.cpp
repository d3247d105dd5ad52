#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Platform/Defaults.h"

namespace velmora {

namespace {

[[noreturn]] void notYet() { throw PortableUnavailable::notInThisBuild(); }

std::optional<IdentityRecord> readableRecord()
{
    try {
        return IdentityRecord::load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

LivePortableIdentity::LivePortableIdentity(const Url& base) : m_dir(base) {}

std::optional<LivePortableIdentity::RemovedMarker> LivePortableIdentity::readRemovedMarker()
{
    const std::optional<Defaults::Dictionary> marker = Defaults::standard()->dictionary(removedMarkerKey);
    if (!marker) return std::nullopt;
    const auto on = marker->find("on");
    if (on == marker->end()) return std::nullopt;
    std::optional<double> seconds;
    if (const double* d = std::get_if<double>(&on->second)) seconds = *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&on->second)) seconds = static_cast<double>(*i);
    if (!seconds) return std::nullopt;
    RemovedMarker out{std::nullopt, Date{*seconds}};
    const auto by = marker->find("by");
    if (by != marker->end()) {
        if (const std::string* text = std::get_if<std::string>(&by->second); text && !text->empty()) out.by = *text;
    }
    return out;
}

bool LivePortableIdentity::hasDeviceList() const { return readableRecord().has_value(); }

std::optional<Bytes> LivePortableIdentity::rootPublicKey() const
{
    const std::optional<IdentityRecord> record = readableRecord();
    if (!record) return std::nullopt;
    return record->rootPublicKey;
}

std::optional<PortableAlarm> LivePortableIdentity::alarm() const
{
    std::lock_guard guard(m_lock);
    return m_alarm;
}

void LivePortableIdentity::confirmRotation(const RotationRequest&)
{
    throw PortableUnavailable::refused("Confirming a replaced device from here comes with the next " +
                                       std::string(DirectoryAddress::serviceName) +
                                       " update. Until then it counts as newly added for three days.");
}

void LivePortableIdentity::requestItems()
{
    throw PortableUnavailable::refused("Your details come to this device the next time your other device opens Velmora.");
}

void LivePortableIdentity::forgetLocalState()
{
    try {
        IdentityKey::remove();
    } catch (const std::exception&) {
    }
    try {
        IdentityRecord::erase();
    } catch (const std::exception&) {
    }
    // The vault wrapping key comes with the item vault; until then this
    // device holds none, so there is nothing more to forget.
}

// Their working lands with the device-list screens and the item vault.
DeviceListing LivePortableIdentity::listing() { notYet(); }
void LivePortableIdentity::checkWaitingChange() { notYet(); }
void LivePortableIdentity::makeMark() { notYet(); }
JoinReview LivePortableIdentity::review(const std::string&, bool) { notYet(); }
void LivePortableIdentity::admit(const JoinReview&, bool) { notYet(); }
AdmitStage LivePortableIdentity::admitProgress()
{
    return AdmitStage{AdmitStage::Failed{PortableUnavailable::notInThisBuildSentence}};
}
PairingCode LivePortableIdentity::startJoining() { notYet(); }
JoinStage LivePortableIdentity::joinStatus()
{
    return JoinStage{JoinStage::Failed{PortableUnavailable::notInThisBuildSentence}};
}
JoinStage LivePortableIdentity::finishJoin(const std::optional<std::vector<std::string>>&) { notYet(); }
RemoveOutcome LivePortableIdentity::remove(const DeviceSummary&) { notYet(); }
RemoveOutcome LivePortableIdentity::removeThisDevice() { notYet(); }
void LivePortableIdentity::endMark() { notYet(); }
void LivePortableIdentity::cancelWaitingChange() { notYet(); }
ReplaceOutcome LivePortableIdentity::replaceKey() { notYet(); }
void LivePortableIdentity::grantItems(const DeviceSummary&) { notYet(); }
// Drafting a kit needs the vault's recovery key and recovery words.
KitDraft LivePortableIdentity::draftKit() { notYet(); }
KitDraft LivePortableIdentity::addKit(const KitDraft&) { notYet(); }
bool LivePortableIdentity::checkKit(const std::filesystem::path&, const std::vector<std::string>&) { notYet(); }

} // namespace velmora

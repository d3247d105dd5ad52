/*
 * Reads and advances this device's stored identity record, words its history, keeps the marker of
 * a removal, and drafts and checks recovery kits. The stored record is loaded, advanced against
 * the chain read from the directory, and saved only when the verdict accepts that chain. History
 * lines and the adder's label are worked out from the record's chain alone, by looking up each
 * signer on the version before. The alarm, the verified hold, the kit key and the source of words
 * are shared between threads and touched only under the lock.
 */
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Directory/DirectoryBase.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/StoreFile.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "VelmoraVault/Vault/RecoveryWords.h"
#include "VelmoraVault/Vault/VaultCrypto.h"


namespace velmora {

namespace {

// Kit files are a few hundred bytes; anything far larger is not one.
constexpr std::size_t kLargestKitFile = 1 << 20;

// A record that fails to load counts as none here, so the simple queries built on this do not
// throw for it. storedRecord lets the same failure through, because its callers must tell an
// unreadable record from a missing one.
std::optional<IdentityRecord> readableRecord()
{
    try {
        return IdentityRecord::load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The first entry of the version whose key signed something.
const RosterEntry* entryWithKey(const Roster& roster, const Bytes& key)
{
    // The result points into the given roster, so it is valid only as long as that roster is, and
    // it is null when no entry has the key.
    for (const RosterEntry& entry : roster.entries)
        if (entry.publicKey == key) return &entry;
    return nullptr;
}

} // namespace

LivePortableIdentity::LivePortableIdentity(const Url& base)
    : LivePortableIdentity(DirectoryClient(base), SystemClock::shared(), currentTimeZone())
{
}

// Only the clock's address is kept, so the clock must outlive this object.
LivePortableIdentity::LivePortableIdentity(DirectoryClient dir, const Clock& clock, std::string zone)
    : m_dir(std::move(dir)), m_clock(&clock), m_zone(std::move(zone))
{
}

LivePortableIdentity::~LivePortableIdentity() = default;

LivePortableIdentity::SessionEnd::~SessionEnd() { session.invalidate(); }

std::optional<LivePortableIdentity::RemovedMarker> LivePortableIdentity::readRemovedMarker()
{
    const std::optional<Defaults::Dictionary> marker = Defaults::standard()->dictionary(removedMarkerKey);
    if (!marker) return std::nullopt;
    const auto on = marker->find("on");
    if (on == marker->end()) return std::nullopt;
    std::optional<double> seconds;
    // The number may be stored as floating point or as an integer; both are taken as seconds, and
    // any other type makes the whole marker count as missing.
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

void LivePortableIdentity::writeRemovedMarker(const std::optional<std::string>& by, Date on)
{
    Defaults::Dictionary marker;
    // Empty text stands for an unknown remover; readRemovedMarker turns it back into none.
    marker["by"] = by.value_or(std::string());
    marker["on"] = on.secondsSince1970;
    // A marker that could not be stored durably does not stop the caller.
    (void)Defaults::standard()->set(removedMarkerKey, marker);
}

std::vector<HistoryLine> LivePortableIdentity::historyLines(const IdentityRecord& record)
{
    std::vector<HistoryLine> lines;
    const std::vector<SignedRoster>& chain = record.chain;
    // Walks from oldest to newest because each line after the first is the difference from the
    // version before it; the order is turned round only on return. If version 1 lists "Mac" and
    // version 2, signed with that entry's key, adds "iPhone", the lines are "iPhone added by this
    // Mac" (when the Mac is this record's entry) and then "Made on Mac".
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Roster& version = chain[i].roster;
        std::string said;
        if (i == 0) {
            if (record.joinedVia == JoinPath::migrated && record.rootIsThisDevice)
                said = (version.entries.empty() ? std::string("This device") : version.entries.front().label)
                       + ", before device lists existed";
            else
                said = "Made on " + (version.entries.empty() ? std::string("a device") : version.entries.front().label);
        } else {
            // The signer is looked up on the earlier version, since the new one may no longer list
            // the device or key that signed it. A key not found there leaves the actor as "a
            // device".
            const Roster& before = chain[i - 1].roster;
            std::string actor = "a device";
            if (const RosterEntry* signer = entryWithKey(before, chain[i].signedBy))
                actor = (signer->id == record.entryID ? "this " : "your ") + signer->label;
            const RosterDelta delta(before, version);
            std::string items;
            for (const RosterEntry& added : delta.added) items += (items.empty() ? "" : ", ") + added.label + " added";
            for (const RosterEntry& removed : delta.removed)
                items += (items.empty() ? "" : ", ") + removed.label + " removed";
            // A version that neither adds nor removes an entry is told as a cancellation.
            if (items.empty()) items = "A waiting change canceled";
            said = items + " by " + actor;
        }
        lines.push_back(HistoryLine{version.version, version.signedAt, std::move(said)});
    }
    return {lines.rbegin(), lines.rend()};
}

std::optional<std::string> LivePortableIdentity::addedByLabel(const Uuid& entryID, const IdentityRecord& record)
{
    const std::vector<SignedRoster>& chain = record.chain;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        bool lists = false;
        for (const RosterEntry& entry : chain[i].roster.entries) lists = lists || entry.id == entryID;
        // Only the first version that lists the entry counts, so a later removal and return do not
        // change the answer.
        if (!lists) continue;
        // The first version has none before it on which its signer could be found.
        if (i == 0) return std::nullopt;
        const RosterEntry* signer = entryWithKey(chain[i - 1].roster, chain[i].signedBy);
        return signer ? std::optional<std::string>(signer->label) : std::nullopt;
    }
    return std::nullopt;
}

IdentityRecord LivePortableIdentity::storedRecord() const
{
    std::optional<IdentityRecord> record = IdentityRecord::load();
    if (!record) throw PortableUnavailable::refused("This device has no list of devices yet.");
    return std::move(*record);
}

LivePortableIdentity::Verified LivePortableIdentity::verifiedState() const
{
    IdentityRecord record = storedRecord();
    ChainRead read = m_dir.chainRead(record.locator);
    // Works on a local copy: when the verdict is not ok, or the directory read throws, the stored
    // record stays as it was.
    const RosterPin::Verdict verdict = record.advance(read.state, read.admissions, read.cosigners, now());
    if (!verdict.isOk())
        throw PortableUnavailable::refused(
            std::string(DirectoryAddress::serviceName)
            + " is showing a list of your devices this device cannot accept, so nothing was changed.");
    // Saved before the record is moved into the result, so callers build on a state that is
    // already stored.
    IdentityRecord::save(record);
    return Verified{std::move(record), std::move(read.state), std::move(read.cosigners)};
}

std::optional<LivePortableIdentity::VerifiedHold> LivePortableIdentity::verifiedHold() const
{
    // The caller gets a copy taken under the lock, which later changes to the hold do not touch.
    std::lock_guard guard(m_lock);
    return m_verifiedHold;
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

std::int64_t LivePortableIdentity::requestItems()
{
    throw PortableUnavailable::refused("Your details come to this device the next time your other device opens Velmora.");
}

KitDraft LivePortableIdentity::draftKit()
{
    // The key is made before the lock is taken, which keeps the locked part to drawing the words
    // and storing the key. Each new draft replaces the key of the one before.
    auto key = std::make_shared<const RecoveryKey>(RecoveryKey::make(Uuid::random()));
    std::vector<std::string> words;
    {
        std::lock_guard guard(m_lock);
        words = RecoveryWords::generate(m_wordsSource);
        m_kitInMaking = std::move(key);
    }
    return KitDraft{std::move(words), std::nullopt, kitFileName};
}

// draftKit calls the source while holding the lock, which is not recursive, so a source must not
// call back into a method here that locks.
void LivePortableIdentity::useWordsSource(RandomSource source)
{
    std::lock_guard guard(m_lock);
    m_wordsSource = std::move(source);
}

// Returns false only when a well-formed kit does not open with these words. A file that cannot be
// read, is too large or does not parse throws instead, so the person is not told that the words
// are wrong.
bool LivePortableIdentity::checkKit(const std::filesystem::path& file, const std::vector<std::string>& words)
{
    Bytes data;
    if (StoreFile::read(file, kLargestKitFile, data, StoreFile::Links::followed) != StoreFile::State::read) {
        // A regular file past the bound is no kit; anything else did not read.
        std::error_code error;
        // When file_size fails it returns the largest value of its type, which would pass as too
        // large; the error test sends that case to the reading failure below.
        if (std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) > kLargestKitFile
            && !error)
            throw RecoveryKey::Failure(RecoveryKey::Failure::Case::malformed);
        throw Error("The kit file could not be read.");
    }
    // Parsed outside the try block, so that a malformed file reaches the caller as its own failure
    // and not as false.
    const RecoveryKey::Envelope envelope = RecoveryKey::Envelope::fromFileBytes(data);
    try {
        (void)RecoveryKey::openKit(envelope, RecoveryWords::phrase(words));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Each step has its own try block, so a failure to delete the identity key still lets the record
// and the wrapping key be attempted. The caller is not told of a step that failed.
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
    try {
        VaultCrypto::deleteWrappingKey();
    } catch (const std::exception&) {
    }
}

} // namespace velmora

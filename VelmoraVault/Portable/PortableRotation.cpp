// Replacing what this Mac signs with: a fresh key takes the place of the
// identity key, and the device list swaps this Mac's entry for one that
// names the new key.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/DevicesWords.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/SigningSession.h"

namespace velmora {

namespace {

// How long a replaced entry counts as newly added.
constexpr double settlesAsNewSeconds = 259200;

void deletePendingQuietly()
{
    try {
        IdentityKey::deletePending();
    } catch (const std::exception&) {
    }
}

} // namespace

ReplaceOutcome LivePortableIdentity::replaceKey()
{
    const Uuid previous = storedRecord().entryID;
    const IdentityKey pending = IdentityKey::createPending(presencePolicyForThisDevice());
    const Bytes newKey = pending.publicKeyDER();

    std::optional<Uuid> newID;
    std::optional<Published> published;
    try {
        published.emplace(publishVersion(
            "Replace what this Mac signs with", {},
            [this, &newKey, &newID](const IdentityRecord& record, const RosterState& state) {
                const Date at = RosterEditor::signingTime(state.head, now());
                const Uuid id = Uuid::random();
                std::optional<RosterEditor::Rotation> rotation =
                    RosterEditor::rotating(record.entryID, newKey, state.head, at, id);
                if (!rotation)
                    throw PortableUnavailable::refused("What this device signs with could not be replaced.");
                newID = id;
                AdmissionFields admission = RosterEditor::rotationAdmission(
                    rotation->entry, record.entryID, record.locator, rotation->version.version, at);
                return NextVersion{std::move(rotation->version), {std::move(admission)}};
            }));
    } catch (...) {
        // The version may have reached the directory before the failure (an
        // answer cut off or timed out): the pending key goes only once the
        // directory's head has been read without it. Otherwise it stays, and
        // the next listing promotes it when the head names it.
        bool onHead = true;
        try {
            onHead = false;
            for (const RosterEntry& entry : m_dir.chainRead(storedRecord().locator).state.head.entries)
                onHead = onHead || entry.publicKey == newKey;
        } catch (const std::exception&) {
            onHead = true;
        }
        if (!onHead) deletePendingQuietly();
        throw;
    }
    if (published->result.asRefused() || published->result.isConflict()) {
        deletePendingQuietly();
        if (const auto* refused = published->result.asRefused())
            throw PortableUnavailable::refused(DevicesWords::refusal(refused->refusal.code));
        throw PortableUnavailable::refused("Your list changed while you were looking. Nothing was changed; try again.");
    }
    if (const auto* held = published->result.asHeld()) {
        // The list still names the old entry until the directory applies the
        // version: the old key keeps signing, and the pending key waits for
        // the listing that finds it on the head.
        return ReplaceOutcome{
            ReplaceOutcome::WaitingForConfirmation{held->hold.effectiveAt.value_or(now().adding(holdWithoutTime))}};
    }

    // One atomic move: when it fails the old key is still the identity key
    // and the pending key stays for the next listing to promote.
    IdentityKey::promotePending();
    IdentityRecord record = storedRecord();
    record.entryID = *newID;
    IdentityRecord::save(record);
    {
        std::lock_guard guard(m_lock);
        m_checkedHere.erase(previous);
    }
    return ReplaceOutcome{ReplaceOutcome::SettlesAsNew{now().adding(settlesAsNewSeconds)}};
}

bool LivePortableIdentity::followKeyOnHead(IdentityRecord& record)
{
    if (record.chain.empty()) return false;
    const Roster& head = record.chain.back().roster;
    const auto entryWith = [&head](const Bytes& key) -> const RosterEntry* {
        for (const RosterEntry& entry : head.entries)
            if (entry.publicKey == key) return &entry;
        return nullptr;
    };
    std::optional<Bytes> current;
    try {
        current = IdentityKey::load().publicKeyDER();
    } catch (const std::exception&) {
    }
    if (const RosterEntry* entry = current ? entryWith(*current) : nullptr) {
        record.entryID = entry->id;
        IdentityRecord::save(record);
        return true;
    }
    std::optional<Bytes> pending;
    try {
        pending = IdentityKey::loadPending().publicKeyDER();
    } catch (const std::exception&) {
    }
    const RosterEntry* entry = pending ? entryWith(*pending) : nullptr;
    if (!entry) return false;
    // A failed move leaves the old key in place and the pending key
    // pending; the next listing tries again.
    IdentityKey::promotePending();
    record.entryID = entry->id;
    IdentityRecord::save(record);
    return true;
}

} // namespace velmora

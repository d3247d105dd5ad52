// Letting another device of the mark receive the person's details, and
// putting a recovery kit on the device list with its sealed file.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Directory/ItemsGrant.h"
#include "VelmoraVault/Directory/FinishingWork.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Portable/PublishRefusal.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/RecoveryKey.h"
#include "VelmoraVault/Vault/RecoveryWords.h"
#include "VelmoraVault/Vault/SyncClient.h"

namespace velmora {

namespace {

// Raised by the kit's builder when an earlier attempt already put this kit
// on the head: nothing is signed or sent again, and the file is sealed
// against that head.
struct KitAlreadyListed {
    Roster head;
};

bool lists(const Roster& version, const Uuid& id)
{
    for (const RosterEntry& entry : version.entries)
        if (entry.id == id) return true;
    return false;
}

} // namespace

void LivePortableIdentity::grantItems(const DeviceSummary& device)
{
    const IdentityRecord record = storedRecord();
    // Only the chain this Mac verified names the key the grant is for; a
    // device the directory lists but the stored chain does not is refused.
    const RosterEntry* listed = nullptr;
    if (!record.chain.empty())
        for (const RosterEntry& entry : record.chain.back().roster.entries)
            if (entry.id == device.id) listed = &entry;
    if (!listed) throw PortableUnavailable::refused("That device is not on your list.");

    const IdentityKey key = IdentityKey::load();
    SigningSession session("Send your details to " + device.localName.value_or(device.publicLabel),
                           {SignedKind::itemsGrant}, std::nullopt, now());
    const SessionEnd end{session};
    const ItemsGrantFields fields{m_dir.audience(), record.locator, device.id.lowerText(),
                                  base64URLString(listed->publicKey), timeString(now())};
    const Bytes signature = session.sign(fields.canonicalBytes(), SignedKind::itemsGrant, key, now());
    // A grant on its way is not cut by the end of the program.
    const VelmoraHTTP::Finishing finishing;
    m_dir.itemsGrant(fields, signature);
}

KitDraft LivePortableIdentity::addKit(const KitDraft& draft)
{
    std::shared_ptr<const RecoveryKey> kit;
    {
        std::lock_guard guard(m_lock);
        kit = m_kitInMaking;
    }
    if (!kit) throw PortableUnavailable::refused("Start the kit again.");

    Roster listedOn;
    try {
        const Published published = publishVersion(
            "Make your recovery kit", {}, [this, &kit](const IdentityRecord& record, const RosterState& state) {
                if (lists(state.head, kit->entryID())) throw KitAlreadyListed{state.head};
                const Date at = RosterEditor::signingTime(state.head, now());
                Roster next = RosterEditor::makingKit(kit->rosterEntry("Recovery kit", at), state.head, at);
                if (!lists(next, kit->entryID()))
                    throw PortableUnavailable::refused("A recovery kit could not be added to your list.");
                AdmissionFields admission{record.locator,
                                          next.version,
                                          kit->entryID().lowerText(),
                                          base64URLString(kit->signingPublicKeyDER()),
                                          RosterEntry::Kind::recovery.rawValue(),
                                          "kit_made",
                                          std::nullopt,
                                          timeString(next.signedAt),
                                          ""};
                return NextVersion{std::move(next), {std::move(admission)}};
            });
        refuseUnlessTaken(published.result);
        listedOn = published.version;

        const IdentityRecord record = storedRecord();
        const SignedDeviceKey deviceKey = kit->signedDeviceKey(now());
        try {
            SyncClient relay(m_dir.base, record.locator, kit->signingPublicKeyDER(),
                             [](const Bytes&) { return Bytes{}; }, *m_dir.session, *m_clock);
            relay.publishDeviceKey(deviceKey);
        } catch (const std::exception&) {
            // The kit is on the list; its device key is published again by
            // whichever device next finds it missing.
        }
    } catch (const KitAlreadyListed& already) {
        listedOn = already.head;
    }

    const IdentityRecord record = storedRecord();
    const RecoveryKey::Envelope envelope =
        kit->makeKit(RecoveryWords::phrase(draft.words), record.locator,
                     RecoveryKey::ListHead{listedOn.version, listedOn.hash()}, now());
    KitDraft made = draft;
    made.file = envelope.fileBytes();
    {
        std::lock_guard guard(m_lock);
        if (m_kitInMaking == kit) m_kitInMaking.reset();
    }
    return made;
}

} // namespace velmora

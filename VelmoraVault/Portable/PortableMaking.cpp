// Making a new mark on this Mac: its key, the first version of its device
// list, this Mac's statement and device key, and the registration of all of
// it with the directory.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Custody/Attesting.h"
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/FinishingWork.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/SecretStore.h"
#include "VelmoraVault/Portable/PortableUnavailable.h"
#include "VelmoraVault/Push/NoticeKey.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Roster/RosterEditor.h"
#include "VelmoraVault/Roster/SigningSession.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Vault/ItemStore.h"
#include "VelmoraVault/Vault/SyncClient.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

void deleteKeyQuietly()
{
    try {
        IdentityKey::remove();
    } catch (const std::exception&) {
    }
}

// The note kept from just before a new mark's registration is sent until
// its record is saved: what this Mac needs to ask the directory whether it
// holds the mark, should the answer never come (a time-out, a cut, a quit,
// a killed run). Without it, the key would read as a stray and go.
constexpr const char* kMakingKey = "velmora.making.v1";

struct MarkInMaking {
    std::string locator;
    Bytes rootPublicKey;
    Uuid entryID;
    Bytes publicKey;
};

bool keepNote(const MarkInMaking& making)
{
    Defaults::Dictionary note;
    note["locator"] = making.locator;
    note["root"] = base64URLString(making.rootPublicKey);
    note["entry"] = making.entryID.lowerText();
    note["key"] = base64URLString(making.publicKey);
    return Defaults::standard()->set(kMakingKey, std::move(note));
}

std::optional<MarkInMaking> readNote()
{
    const std::optional<Defaults::Dictionary> note = Defaults::standard()->dictionary(kMakingKey);
    if (!note) return std::nullopt;
    const auto text = [&note](const char* name) -> std::optional<std::string> {
        const auto found = note->find(name);
        if (found == note->end()) return std::nullopt;
        if (const auto* value = std::get_if<std::string>(&found->second)) return *value;
        return std::nullopt;
    };
    const std::optional<std::string> locator = text("locator");
    const std::optional<std::string> root = text("root");
    const std::optional<std::string> entry = text("entry");
    const std::optional<std::string> key = text("key");
    if (!locator || !root || !entry || !key) return std::nullopt;
    std::optional<Bytes> rootBytes = base64URLDecodeStrict(*root);
    std::optional<Uuid> entryID = Uuid::parse(*entry);
    std::optional<Bytes> keyBytes = base64URLDecodeStrict(*key);
    if (!rootBytes || !entryID || !keyBytes) return std::nullopt;
    return MarkInMaking{*locator, std::move(*rootBytes), *entryID, std::move(*keyBytes)};
}

void dropNote() { Defaults::standard()->remove(kMakingKey); }

// The made mark is kept: its record, pinned at what the directory served
// when that could be read, then the marks of a finished making.
void keepMadeMark(IdentityRecord record, const std::optional<ChainRead>& read)
{
    if (read) {
        record.pin = RosterPin{read->state.version, read->state.headHash};
        record.chain = read->state.chain;
        record.admissions = read->admissions;
    }
    IdentityRecord::save(record);
    dropNote();
    IdentityBreadcrumb::set(true);
    Defaults::standard()->remove(LivePortableIdentity::removedMarkerKey);
}

// What a registration that did not answer leaves, once the directory has
// been asked.
PortableUnavailable unsettled()
{
    return PortableUnavailable::refused(PortableUnavailable::unsettledMarkSentence);
}

} // namespace

// Whether the directory holds the mark in making with this Mac's key on its
// first version: its chain read back, verified against the locator this Mac
// made. Only the directory's own "no such mark" counts as absent; what could
// not be read or checked leaves the question open.
LivePortableIdentity::Registered LivePortableIdentity::registered(const std::string& locator, const Uuid& entryID,
                                                                  const Bytes& publicKey) const
{
    try {
        ChainRead read = m_dir.chainRead(locator);
        if (read.state.chain.empty()) return Registered{Registered::Answer::open, std::nullopt};
        for (const RosterEntry& entry : read.state.chain.front().roster.entries)
            if (entry.id == entryID && entry.publicKey == publicKey)
                return Registered{Registered::Answer::held, std::move(read)};
        return Registered{Registered::Answer::absent, std::nullopt};
    } catch (const DirectoryClient::Refusal& refusal) {
        if (refusal.status == 404) return Registered{Registered::Answer::absent, std::nullopt};
    } catch (const std::exception&) {
    }
    return Registered{Registered::Answer::open, std::nullopt};
}

bool LivePortableIdentity::settleMarkInMaking()
{
    const std::optional<MarkInMaking> making = readNote();
    if (!making) return false;
    // The note speaks only for the key it names, and only while no record
    // is stored.
    bool ours = false;
    try {
        ours = IdentityKey::exists() && IdentityKey::load().publicKeyDER() == making->publicKey
            && !IdentityRecord::load();
    } catch (const std::exception&) {
        // Storage that does not answer leaves everything as it is.
        throw unsettled();
    }
    if (!ours) {
        dropNote();
        return false;
    }
    Registered answer = registered(making->locator, making->entryID, making->publicKey);
    switch (answer.answer) {
    case Registered::Answer::held: {
        const SignedRoster& first = answer.read->state.chain.front();
        IdentityRecord record(making->locator, making->rootPublicKey, making->entryID, EntryKind::device,
                              JoinPath::genesis, false, RosterPin::of(first), {first}, {}, {}, std::nullopt, {}, {},
                              {}, std::nullopt);
        keepMadeMark(std::move(record), answer.read);
        return true;
    }
    case Registered::Answer::absent: {
        dropNote();
        deleteKeyQuietly();
        const std::lock_guard guard(m_lock);
        m_markNotMade = true;
        return false;
    }
    case Registered::Answer::open: break;
    }
    throw unsettled();
}

void LivePortableIdentity::clearStrayKey()
{
    // Only a storage that answers "nothing stored" counts.
    try {
        if (!IdentityKey::exists()) return;
        if (IdentityRecord::load()) return;
        IdentityKey::remove();
    } catch (const std::exception&) {
    }
}

void LivePortableIdentity::makeMark()
{
    {
        const std::lock_guard guard(m_lock);
        m_markNotMade = false;
    }
    // A mark whose registration never answered is finished first, when the
    // directory holds it.
    if (settleMarkInMaking()) return;
    clearStrayKey();
    const PresencePolicy presence = presencePolicyForThisDevice();
    const IdentityKey key = IdentityKey::create(presence);

    std::shared_ptr<SigningSession> session;
    Bytes publicKey;
    Uuid entryID;
    RosterEditor::Genesis genesis;
    std::optional<VelmoraHTTP::Finishing> finishing;
    std::optional<ChainRead> read;
    std::optional<SignedDeviceKey> registeredKey;
    // Once the registration may have reached the directory, the key goes
    // only when the directory has said that it holds no such mark.
    bool keepKey = false;
    try {
        publicKey = key.publicKeyDER();
        entryID = Uuid::random();
        const Date made = now();
        genesis = RosterEditor::genesis(publicKey, entryID, "Mac", made);
        session = std::make_shared<SigningSession>(
            "Make your mark", std::set<SignedKind>{SignedKind::challenge, SignedKind::statement, SignedKind::deviceKey},
            std::nullopt, now());

        const Bytes wrappingKey = ItemStore::openForThisDevice([] { return std::vector<Bytes>{}; })->myWrappingKey();
        std::optional<Bytes> noticeKey;
        try {
            noticeKey = NoticeKey::loadOrCreate(genesis.locator).publicKeyDER();
        } catch (const std::exception&) {
            // The statement then carries no notice key.
        }

        const std::string keyText = base64URLString(publicKey);
        const std::string atText = timeString(made);
        const Bytes request = Canonical::challengeRequestBytes(m_dir.audience(), keyText, atText);
        const Bytes requestSignature = session->sign(request, SignedKind::challenge, key, now());
        const std::string challenge = m_dir.challenge(publicKey, atText, requestSignature);

        // The build carries no version number of its own.
        const std::string appID = DeviceStatement::thisAppID(std::string(DeviceStatement::desktopBundleID));
        const std::string appVersion = DeviceStatement::appVersion(nlohmann::json::object());
        const Attesting::StatementBuilder statementFor = [&](const std::optional<std::string>& attestKeyID,
                                                             const std::string& status) {
            return DeviceStatement::fields(publicKey, wrappingKey, noticeKey, DevicePlatform::mac, presence, appID,
                                           appVersion, status, attestKeyID, challenge, made);
        };
        AppAttester attester(AppAttestService::platform(), SecretStore::shared());
        const Attesting::Outcome attested = Attesting::run(attester, statementFor);
        const SignedStatement statement =
            SignedStatement::make(attested.statement, attested.attestation, [&](const Bytes& bytes) {
                return session->sign(bytes, SignedKind::statement, key, now());
            });

        const DeviceKey deviceKey{entryID, publicKey, wrappingKey, made};
        const SignedDeviceKey signedDeviceKey{
            deviceKey, session->sign(deviceKey.canonicalBytes(), SignedKind::deviceKey, key, now())};

        // From the registration to the saved record the end of the program
        // does not cut the work; once the program is ending, it stops here,
        // with nothing sent.
        finishing.emplace();
        if (!keepNote(MarkInMaking{genesis.locator, genesis.rootPublicKey, entryID, publicKey}))
            throw Error("This Mac could not keep a note of the mark it is making.");

        const auto readBack = [&] {
            keepKey = true;
            Registered answer = registered(genesis.locator, entryID, publicKey);
            if (answer.answer == Registered::Answer::open) throw unsettled();
            if (answer.answer == Registered::Answer::absent) {
                dropNote();
                keepKey = false;
                return false;
            }
            read = std::move(answer.read);
            return true;
        };
        try {
            m_dir.registerMark(genesis.rootPublicKey, genesis.version, genesis.admission,
                               GenesisDevice{statement, signedDeviceKey});
        } catch (const DirectoryClient::Refusal& refusal) {
            // A refusal is the directory's word that it took nothing; a
            // server failure may come after the change.
            if (refusal.status < 500) {
                dropNote();
                throw;
            }
            if (!readBack()) throw;
        } catch (const std::exception&) {
            if (!readBack()) throw;
        }
        keepKey = true;
        registeredKey = signedDeviceKey;
    } catch (...) {
        if (session) session->invalidate();
        if (!keepKey) deleteKeyQuietly();
        throw;
    }

    // The mark now exists on the directory with this key: from here on the
    // key stays whatever fails, so that the mark is never left without it;
    // the note stays until the record is saved.
    try {
        IdentityRecord record(genesis.locator, genesis.rootPublicKey, entryID, EntryKind::device, JoinPath::genesis,
                              false, RosterPin::of(genesis.version), {genesis.version}, {genesis.admission}, {},
                              std::nullopt, {}, {}, {}, std::nullopt);
        if (!read) {
            try {
                read = m_dir.chainRead(genesis.locator);
            } catch (const std::exception&) {
                // The registered first version is what this Mac made itself;
                // the next listing reads the directory's chain.
            }
        }
        keepMadeMark(std::move(record), read);
    } catch (...) {
        session->invalidate();
        throw;
    }
    session->invalidate();
    // What is left only repeats what the directory has: the end of the
    // program may cut it.
    finishing.reset();
    try {
        SyncClient relay(m_dir.base, genesis.locator, publicKey, [](const Bytes&) { return Bytes{}; }, *m_dir.session,
                         *m_clock);
        relay.publishDeviceKey(*registeredKey);
    } catch (const std::exception&) {
        // The registration already carries the device key.
    }
}

} // namespace velmora

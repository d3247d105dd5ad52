// Making a new mark on this Mac: its key, the first version of its device
// list, this Mac's statement and device key, and the registration of all of
// it with the directory.
#include "VelmoraVault/Portable/LivePortableIdentity.h"

#include "VelmoraVault/Custody/Attesting.h"
#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Identity/IdentityKey.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Platform/SecretStore.h"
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

} // namespace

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
    clearStrayKey();
    const PresencePolicy presence = presencePolicyForThisDevice();
    const IdentityKey key = IdentityKey::create(presence);

    std::shared_ptr<SigningSession> session;
    Bytes publicKey;
    Uuid entryID;
    RosterEditor::Genesis genesis;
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

        m_dir.registerMark(genesis.rootPublicKey, genesis.version, genesis.admission,
                           GenesisDevice{statement, signedDeviceKey});

        try {
            SyncClient relay(m_dir.base, genesis.locator, publicKey, [](const Bytes&) { return Bytes{}; },
                             *m_dir.session, *m_clock);
            relay.publishDeviceKey(signedDeviceKey);
        } catch (const std::exception&) {
            // The registration already carries the device key.
        }
    } catch (...) {
        if (session) session->invalidate();
        deleteKeyQuietly();
        throw;
    }

    // The mark now exists on the directory with this key: from here on the
    // key stays whatever fails, so that the mark is never left without it.
    try {
        IdentityRecord record(genesis.locator, genesis.rootPublicKey, entryID, EntryKind::device, JoinPath::genesis,
                              false, RosterPin::of(genesis.version), {genesis.version}, {genesis.admission}, {},
                              std::nullopt, {}, {}, {}, std::nullopt);
        try {
            const ChainRead read = m_dir.chainRead(genesis.locator);
            record.pin = RosterPin{read.state.version, read.state.headHash};
            record.chain = read.state.chain;
            record.admissions = read.admissions;
        } catch (const std::exception&) {
            // The registered first version is what this Mac made itself; the
            // next listing reads the directory's chain.
        }
        IdentityRecord::save(record);
    } catch (...) {
        session->invalidate();
        throw;
    }
    IdentityBreadcrumb::set(true);
    Defaults::standard()->remove(removedMarkerKey);
    session->invalidate();
}

} // namespace velmora

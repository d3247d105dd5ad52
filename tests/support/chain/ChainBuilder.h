#pragma once

#include "VelmoraVault/Roster/DeviceEnumerations.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/RosterChain.h"
#include "VelmoraVault/Roster/RosterWire.h"
#include "VelmoraVault/Roster/SignedAdmission.h"
#include "tests/support/chain/TestKey.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// Builds a mark's roster chain version by version, signing each version with
// real P-256 keys and each added entry's admission with the version's signer,
// so that the result verifies. `mutated` then changes one version of the wire
// chain and re-signs and relinks around the change, so a test sees the one
// rule that change breaks.
class ChainBuilder {
public:
    // The real locator function (first eight bytes of BLAKE3 of the key).
    static std::string deriveLocator(const Bytes& publicKeyDER);
    static RosterChain::DeriveLocator locatorFunction() { return &ChainBuilder::deriveLocator; }

    // A genesis signed by a fresh root key at `genesisAt`, holding one device
    // labelled "Mac".
    explicit ChainBuilder(Date genesisAt = Date{1'700'000'000});
    // A genesis with the given entries (kinds and labels); each gets a fresh key.
    ChainBuilder(Date genesisAt, const std::vector<std::pair<RosterEntry::Kind, std::string>>& genesis);

    const TestKey& root() const { return m_root; }
    const std::string& locator() const { return m_locator; }

    // The key of the entry with this id (entries made here only).
    const TestKey& keyOf(const Uuid& id) const;
    // The id of the i-th entry (0-based) of the head version.
    Uuid idAt(std::size_t index) const;
    // The key of the first device of the genesis.
    const TestKey& firstDevice() const { return keyOf(m_chain.front().roster.entries.front().id); }
    const Roster& head() const { return m_chain.back().roster; }

    // Appends a version, signed `after` seconds after the head, adding one
    // entry made here, with its admission by `path`. Returns the new id.
    Uuid add(const RosterEntry::Kind& kind, std::string label, const TestKey& signer,
             JoinPath path = JoinPath::typed, double after = 60, std::optional<std::string> offerID = {});
    // Appends a version without the entry.
    void remove(const Uuid& id, const TestKey& signer, double after = 60);
    // Appends a version in which a new key replaces `replaced` (path
    // "rotated", offer id the replaced id), optionally cosigned. Returns the
    // new id.
    Uuid rotate(const Uuid& replaced, const TestKey& signer, const TestKey* cosigner = nullptr, double after = 60);
    // Appends any next version made by the caller, signed by `signer`.
    void append(Roster next, const TestKey& signer);
    // Signs and records an admission for `entry` added in `version`.
    SignedAdmission admit(const RosterEntry& entry, std::int64_t version, const TestKey& signer, JoinPath path,
                          std::optional<std::string> offerID = {}, Date at = {});

    const std::vector<SignedRoster>& chain() const { return m_chain; }
    std::vector<SignedRosterWire> wire() const;
    const std::vector<SignedAdmission>& admissions() const { return m_admissions; }
    std::vector<AdmissionFields> admissionFields() const;
    std::vector<std::optional<Bytes>> cosigners() const { return RosterChain::verifiedCosigners(wire()); }

    // Verifies the wire chain with the builder's locator.
    RosterState verify(const std::vector<SignedRosterWire>& wire) const;

    // How a mutated version is signed again.
    enum class Resign {
        bySignedBy, // with the key its (possibly edited) signedBy names
        no,         // keep the old signature
    };
    // The wire chain with version `version` (1-based) edited; later versions
    // are relinked to the edited one's head hash and re-signed.
    std::vector<SignedRosterWire> mutated(std::int64_t version, const std::function<void(SignedRosterWire&)>& edit,
                                          Resign resign = Resign::bySignedBy) const;
    // Signs a wire version with a key: raw signature over its wire signing text.
    static void signWire(SignedRosterWire& version, const TestKey& key);
    // Makes a key known to `mutated` (for edits that sign with a stranger).
    void remember(const TestKey& key);
    const TestKey* keyForText(std::string_view publicKeyText) const;

private:
    RosterEntry makeEntry(const RosterEntry::Kind& kind, std::string label, Date at);
    Date nextTime(double after) const { return head().signedAt.adding(after); }

    TestKey m_root;
    std::string m_locator;
    std::map<std::string, TestKey> m_keysByText;
    std::map<Uuid, std::string> m_keyTextByID;
    std::vector<SignedRoster> m_chain;
    std::vector<SignedAdmission> m_admissions;
    std::map<std::int64_t, std::string> m_cosignerByVersion;
};

} // namespace velmora::test

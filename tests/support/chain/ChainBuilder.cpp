/*
 * Builds a signed roster chain for tests, together with altered copies of it. The constructor
 * signs a genesis with a fresh root key; add, remove and rotate each derive the next roster from
 * the head and pass it to append, which signs it and makes it the new head. Keys are remembered by
 * their public text on the way, because wire() and mutated() sign again later and have only that
 * text to find a key by. mutated() edits a fresh wire copy, so the builder's own chain stays as it
 * was.
 */
#include "tests/support/chain/ChainBuilder.h"

#include "VelmoraVault/Forms/MarkLocator.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <stdexcept>

namespace velmora::test {

std::string ChainBuilder::deriveLocator(const Bytes& publicKeyDER) { return MarkLocator::of(publicKeyDER); }

ChainBuilder::ChainBuilder(Date genesisAt) : ChainBuilder(genesisAt, {{RosterEntry::Kind::device, "Mac"}}) {}

ChainBuilder::ChainBuilder(Date genesisAt, const std::vector<std::pair<RosterEntry::Kind, std::string>>& genesis)
    : m_root(TestKey::generate())
{
    m_locator = deriveLocator(m_root.publicKeyDER());
    // Lets mutated() sign an edited genesis again, since that version names the root key as its
    // signer.
    remember(m_root);
    Roster first;
    first.version = 1;
    first.locator = m_locator;
    first.rootPublicKey = m_root.publicKeyDER();
    first.signedAt = genesisAt;
    for (const auto& [kind, label] : genesis) first.entries.push_back(makeEntry(kind, label, genesisAt));
    // Pushed directly and with no admission recorded. From here on the chain is never empty, which
    // head() and nextTime() rely on.
    m_chain.push_back(SignedRoster{first, m_root.signRaw(first.canonicalBytes()), m_root.publicKeyDER()});
}

// Records the new key under both its text and the entry's id, so keyOf() finds it even before a
// version holds the entry.
RosterEntry ChainBuilder::makeEntry(const RosterEntry::Kind& kind, std::string label, Date at)
{
    const TestKey key = TestKey::generate();
    remember(key);
    RosterEntry entry(Uuid::random(), kind, key.publicKeyDER(), std::move(label), at);
    m_keyTextByID.insert_or_assign(entry.id, key.publicKeyText());
    return entry;
}

void ChainBuilder::remember(const TestKey& key) { m_keysByText.insert_or_assign(key.publicKeyText(), key); }

// Returns null for a key never remembered, which mutated() takes as a reason to leave a signature
// alone. The pointer stays valid as further keys are added, since map nodes do not move.
const TestKey* ChainBuilder::keyForText(std::string_view publicKeyText) const
{
    const auto found = m_keysByText.find(std::string(publicKeyText));
    return found == m_keysByText.end() ? nullptr : &found->second;
}

// Goes from id to key text to key. An entry a caller built with a key of its own and passed to
// append() has no id recorded here, so it throws.
const TestKey& ChainBuilder::keyOf(const Uuid& id) const
{
    const auto text = m_keyTextByID.find(id);
    if (text == m_keyTextByID.end()) throw std::out_of_range("no key for that entry");
    return m_keysByText.at(text->second);
}

Uuid ChainBuilder::idAt(std::size_t index) const { return head().entries.at(index).id; }

void ChainBuilder::append(Roster next, const TestKey& signer)
{
    remember(signer);
    // Signed before the roster is moved into the chain, while its contents are still there to
    // encode.
    const Bytes signature = signer.signRaw(next.canonicalBytes());
    m_chain.push_back(SignedRoster{std::move(next), signature, signer.publicKeyDER()});
}

// Does not check that the version exists or holds the entry, so a test can also record an
// admission that matches nothing in the chain.
SignedAdmission ChainBuilder::admit(const RosterEntry& entry, std::int64_t version, const TestKey& signer,
                                    JoinPath path, std::optional<std::string> offerID, Date at)
{
    AdmissionFields fields;
    fields.locator = m_locator;
    fields.version = version;
    fields.entryID = entry.id.lowerText();
    fields.entryPublicKey = base64URLString(entry.publicKey);
    fields.kind = entry.kind.rawValue();
    fields.path = std::string(rawValue(path));
    fields.offerID = std::move(offerID);
    fields.signedAt = timeString(at);
    // Admissions carry DER signatures, while roster versions carry raw ones.
    auto admission = SignedAdmission::make(fields, [&](const Bytes& bytes) { return signer.signDER(bytes); });
    m_admissions.push_back(admission);
    return admission;
}

Uuid ChainBuilder::add(const RosterEntry::Kind& kind, std::string label, const TestKey& signer, JoinPath path,
                       double after, std::optional<std::string> offerID)
{
    const Date at = nextTime(after);
    RosterEntry entry = makeEntry(kind, std::move(label), at);
    append(head().adding(entry, at), signer);
    // append() has already moved the head on, so head().version is the version that added the
    // entry.
    admit(entry, head().version, signer, path, std::move(offerID), at);
    return entry.id;
}

void ChainBuilder::remove(const Uuid& id, const TestKey& signer, double after)
{
    Roster next = head();
    next.version += 1;
    next.previousHash = head().hash();
    next.signedAt = nextTime(after);
    // An id the head does not hold erases nothing, and a version with unchanged entries is still
    // appended.
    std::erase_if(next.entries, [&](const RosterEntry& e) { return e.id == id; });
    append(std::move(next), signer);
}

Uuid ChainBuilder::rotate(const Uuid& replaced, const TestKey& signer, const TestKey* cosigner, double after)
{
    const Date at = nextTime(after);
    // Points into the head's own entries, so it may be used only until append() grows the chain.
    const auto old = std::find_if(head().entries.begin(), head().entries.end(),
                                  [&](const RosterEntry& e) { return e.id == replaced; });
    if (old == head().entries.end()) throw std::out_of_range("no such entry to rotate");
    RosterEntry entry = makeEntry(old->kind, old->label, at);
    Roster next = head().adding(entry, at);
    // The new entry comes in and the old one goes out within a single version, so no version holds
    // both or neither.
    std::erase_if(next.entries, [&](const RosterEntry& e) { return e.id == replaced; });
    append(std::move(next), signer);
    admit(entry, head().version, signer, JoinPath::rotated, replaced.lowerText(), at);
    if (cosigner) {
        remember(*cosigner);
        // Only the cosigner's key text is kept, under the version just appended; wire() makes the
        // signature itself.
        m_cosignerByVersion[head().version] = cosigner->publicKeyText();
    }
    return entry.id;
}

std::vector<SignedRosterWire> ChainBuilder::wire() const
{
    std::vector<SignedRosterWire> out;
    out.reserve(m_chain.size());
    for (const auto& version : m_chain) {
        auto w = SignedRosterWire::of(version);
        if (const auto co = m_cosignerByVersion.find(version.roster.version); co != m_cosignerByVersion.end()) {
            const TestKey& key = m_keysByText.at(co->second);
            const auto text = w.roster.canonicalBytes();
            // Signed anew on each call, over the wire form's text. ECDSA signatures are
            // randomised, so two calls give different cosignature bytes for the same version.
            w.cosignature = SignedRosterWire::Cosignature{co->second, base64URLString(key.signRaw(*text))};
        }
        out.push_back(std::move(w));
    }
    return out;
}

std::vector<AdmissionFields> ChainBuilder::admissionFields() const
{
    std::vector<AdmissionFields> out;
    for (const auto& a : m_admissions) out.push_back(a.admission);
    return out;
}

RosterState ChainBuilder::verify(const std::vector<SignedRosterWire>& chain) const
{
    return RosterChain::verify(chain, m_locator, locatorFunction());
}

void ChainBuilder::signWire(SignedRosterWire& version, const TestKey& key)
{
    version.signedBy = key.publicKeyText();
    const auto text = version.roster.canonicalBytes();
    // A version whose times do not parse has no signing text: sign the
    // empty message so the signature is at least well-formed.
    version.signature = base64URLString(key.signRaw(text.value_or(Bytes{})));
}

std::vector<SignedRosterWire> ChainBuilder::mutated(std::int64_t version,
                                                    const std::function<void(SignedRosterWire&)>& edit,
                                                    Resign resign) const
{
    auto chain = wire();
    // Version 1 is index 0. Version 0 wraps to a huge index and so throws like one past the end.
    const auto index = static_cast<std::size_t>(version - 1);
    if (index >= chain.size()) throw std::out_of_range("no such version to mutate");

    // Signs with whichever key the version names, so an edit to signedBy takes effect here. A
    // signature whose key was never remembered is left as it stands.
    auto resignWithOwnKey = [&](SignedRosterWire& w) {
        if (const TestKey* key = keyForText(w.signedBy)) signWire(w, *key);
        if (w.cosignature) {
            const TestKey* cosigner = keyForText(w.cosignature->by);
            const auto text = w.roster.canonicalBytes();
            if (cosigner && text) w.cosignature->signature = base64URLString(cosigner->signRaw(*text));
        }
    };
    edit(chain[index]);
    if (resign == Resign::bySignedBy) resignWithOwnKey(chain[index]);
    // Runs upwards because each hash covers the link set just before it: with version 2 of 4
    // edited, version 3 takes the new hash of 2, then 4 takes the new hash of 3. These are signed
    // again even under Resign::no, so only the edited version keeps a stale signature. A
    // predecessor without a hash leaves the old link in place.
    for (std::size_t i = index + 1; i < chain.size(); ++i) {
        if (const auto hash = chain[i - 1].roster.hash()) chain[i].roster.previousHash = *hash;
        resignWithOwnKey(chain[i]);
    }
    return chain;
}

} // namespace velmora::test

/*
 * Verifies a roster chain from its first version to its head and throws the first problem as a
 * Failure. The accepted input forms are all turned into wire versions and end in one verify()
 * loop, which carries state from version to version: the previous roster with its facts and hash,
 * the ids and keys removed so far, and the id that first held each key. A version is checked for
 * its link, its own shape, the change it makes, reuse of old entries and then its signature. The
 * order of these checks decides which failure a caller sees.
 */
#include "VelmoraVault/Roster/RosterChain.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/P256Signature.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Roster/WireFacts.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Hex.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace velmora::RosterChain {

namespace {

using C = Failure::Case;

// A version with exactly this many entries still passes.
constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kMaxLabelUnits = 64;

struct CodeRow {
    C kind;
    std::string_view code;
};

// Two cases share the code version-out-of-order, so a code does not always lead back to one case;
// fromCode has its own table for that direction. A case without a row here would get an empty
// code.
constexpr std::array<CodeRow, 19> codeTable{{
    {C::versionOutOfOrder, "version-out-of-order"},
    {C::signedOutOfOrder, "version-out-of-order"},
    {C::brokenLink, "broken-link"},
    {C::badSignature, "bad-signature"},
    {C::signerNotAuthorised, "signer-not-authorised"},
    {C::rootChanged, "root-changed"},
    {C::wouldStrand, "would-strand"},
    {C::badEntry, "bad-entry"},
    {C::duplicateEntry, "duplicate-entry"},
    {C::badEncoding, "bad-encoding"},
    {C::badTime, "bad-time"},
    {C::tooManyEntries, "too-many-entries"},
    {C::entryChanged, "entry-changed"},
    {C::memberMayOnlyLeave, "member-may-only-leave"},
    {C::entryReused, "entry-reused"},
    {C::unsupported, "unsupported"},
    {C::empty, "empty"},
    {C::notGenesis, "not-genesis"},
    {C::locatorMismatch, "locator-mismatch"},
}};

// Rounds down for negative times too, where plain division would go toward zero: -1500 gives
// -((1500 + 999) / 1000), which is -2, and -1000 gives -1.
std::int64_t floorSeconds(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

// "p256", "foreign" or "bad"; a text that does not decode is "bad".
std::string keyClassOfText(std::string_view text)
{
    const auto bytes = base64URLDecodeStrict(text);
    if (!bytes) return "bad";
    return Canonical::keyClass(*bytes);
}

bool isKnownKind(std::string_view kind) { return kind == "device" || kind == "member" || kind == "recovery"; }

bool isUuidText(std::string_view text) { return Uuid::parse(text).has_value(); }

// The signature check of the chain: the key must pass the strict P-256 reader;
// 64 bytes are raw r||s and any other length is DER. Keys read during one
// verification are kept for its later versions, which are mostly signed by the
// same few devices.
class SignatureChecker {
public:
    bool holds(const std::string& keyText, const Bytes& signature, const Bytes& message)
    {
        auto found = m_keys.find(keyText);
        // A key that fails to load is kept as an empty optional, so it is not read again and each
        // signature by it fails.
        if (found == m_keys.end()) found = m_keys.emplace(keyText, load(keyText)).first;
        return found->second && found->second->verifies(signature, message, SignatureForm::rawWhen64Bytes);
    }

private:
    static std::optional<P256PublicKey> load(std::string_view keyText)
    {
        try {
            return P256PublicKey::load(Canonical::decodeP256Key(keyText));
        } catch (const Canonical::StrictError&) {
            return std::nullopt;
        }
    }
    std::unordered_map<std::string, std::optional<P256PublicKey>> m_keys;
};

bool signatureHolds(const std::string& keyText, const Bytes& signature, const Bytes& message)
{
    return SignatureChecker().holds(keyText, signature, message);
}

struct ReadResult {
    std::vector<SignedRosterWire> versions;
    std::optional<std::size_t> unreadableAt; // 1-based
};

RosterState verifyReadable(const ReadResult& read, std::string_view locator, const DeriveLocator& deriveLocator)
{
    if (read.unreadableAt) {
        const auto at = static_cast<std::int64_t>(*read.unreadableAt);
        // The versions before the unreadable one are verified first, so an earlier failure is
        // thrown in place of this one; the returned state is dropped. When the first version is
        // the unreadable one there is nothing to verify, and the call would throw empty instead of
        // badEntry.
        if (at > 1) verify(read.versions, locator, deriveLocator);
        throw Failure::at(C::badEntry, at);
    }
    return verify(read.versions, locator, deriveLocator);
}

} // namespace

Failure::Failure(Case kind, std::int64_t version, std::int64_t expected, std::int64_t got)
    : Error(std::string(codeOf(kind))), m_case(kind), m_version(version), m_expected(expected), m_got(got)
{
}

Failure Failure::versionOutOfOrder(std::int64_t expected, std::int64_t got)
{
    return Failure(C::versionOutOfOrder, 0, expected, got);
}
Failure Failure::at(Case kind, std::int64_t version) { return Failure(kind, version, 0, 0); }
Failure Failure::empty() { return Failure(C::empty, 0, 0, 0); }
Failure Failure::notGenesis() { return Failure(C::notGenesis, 0, 0, 0); }
Failure Failure::locatorMismatch() { return Failure(C::locatorMismatch, 0, 0, 0); }

// Turns a code from the two problem functions into a failure. Here version-out-of-order means the
// signing time, because verify() throws the number mismatch directly with its expected and
// received numbers. A code without a row is reported as badEntry.
Failure Failure::fromCode(std::string_view code, std::int64_t version)
{
    static constexpr std::array<CodeRow, 11> mapped{{
        {C::badEntry, "bad-entry"},
        {C::duplicateEntry, "duplicate-entry"},
        {C::badEncoding, "bad-encoding"},
        {C::badTime, "bad-time"},
        {C::tooManyEntries, "too-many-entries"},
        {C::wouldStrand, "would-strand"},
        {C::entryChanged, "entry-changed"},
        {C::memberMayOnlyLeave, "member-may-only-leave"},
        {C::signerNotAuthorised, "signer-not-authorised"},
        {C::signedOutOfOrder, "version-out-of-order"},
        {C::unsupported, "unsupported"},
    }};
    for (const auto& row : mapped)
        if (row.code == code) return at(row.kind, version);
    return at(C::badEntry, version);
}

std::string_view codeOf(Failure::Case kind)
{
    for (const auto& row : codeTable)
        if (row.kind == kind) return row.code;
    return {};
}

std::string_view Failure::code() const { return codeOf(m_case); }

// A number mismatch stores no position, so the expected number stands in: version 5 arriving after
// version 3 reports 4. The cases notGenesis and locatorMismatch arise only at the first version.
std::int64_t Failure::version() const
{
    switch (m_case) {
    case C::versionOutOfOrder: return m_expected;
    case C::empty: return 0;
    case C::notGenesis:
    case C::locatorMismatch: return 1;
    default: return m_version;
    }
}

namespace {

// Within one version two keys are the same when they decode to the same bytes
// in either base64 alphabet; strictly decodable texts (all real keys) skip the
// lenient reading.
std::string duplicateKeyOf(const RosterEntryWire& entry, const wirefacts::Entry& facts)
{
    // The prefixes "b" and "t" keep decoded bytes apart from undecodable text, so one cannot be
    // taken for the other.
    if (facts.key) return "b" + std::string(facts.key->begin(), facts.key->end());
    // A text with nothing but padding and white space reads as no bytes,
    // like the empty text does.
    const std::string hex = Canonical::hexFromBase64(entry.publicKey);
    if (hex.empty() || hex.front() != '?')
        if (const auto bytes = hexDecode(hex)) return "b" + std::string(bytes->begin(), bytes->end());
    return "t" + hex;
}

std::size_t labelUnits(std::string_view label)
{
    // ASCII text has as many UTF-16 units as bytes, so the conversion is needed only once a byte
    // of 0x80 or more turns up. A label of 64 letters é takes 128 bytes but counts as 64 units,
    // which is within the limit.
    for (unsigned char c : label)
        if (c >= 0x80) return utf16Length(label);
    return label.size();
}

// Collects the problems of one version without looking at its neighbours. The order in which the
// codes are added is their precedence, because verify() reports only the first. The entries of
// facts must run parallel to those of the version, as they are matched by index.
std::vector<std::string> versionProblemsWith(const RosterWire& version, const wirefacts::Version& facts)
{
    bool badEntry = false, duplicate = false, badEncoding = false, badTime = false, keepsFromStranding = false;
    std::unordered_set<std::string> ids;
    std::unordered_set<std::string> keys;
    ids.reserve(version.entries.size());
    keys.reserve(version.entries.size());

    for (std::size_t i = 0; i < version.entries.size(); ++i) {
        const auto& e = version.entries[i];
        const auto& f = facts.entries[i];
        if (!isUuidText(e.id) || !RosterEntry::Kind::isWellFormed(e.kind) || e.label.empty() ||
            labelUnits(e.label) > kMaxLabelUnits || containsTabOrLineBreak(e.label))
            badEntry = true;
        if (!ids.insert(f.lowerID).second) duplicate = true;
        if (!keys.insert(duplicateKeyOf(e, f)).second) duplicate = true;
        if (f.keyClass == "bad") badEncoding = true;
        if (!f.addedMillis) badTime = true;
        // A malformed device or recovery key counts here, so it is reported as bad-encoding
        // without would-strand on top. A foreign key does not count.
        if ((e.kind == "device" || e.kind == "recovery") && f.keyClass != "foreign") keepsFromStranding = true;
    }
    if (facts.rootClass == "bad") badEncoding = true;
    if (!facts.signedMillis) badTime = true;

    std::vector<std::string> codes;
    if (badEntry) codes.emplace_back("bad-entry");
    if (duplicate) codes.emplace_back("duplicate-entry");
    if (badEncoding) codes.emplace_back("bad-encoding");
    if (badTime) codes.emplace_back("bad-time");
    if (version.entries.size() > kMaxEntries) codes.emplace_back("too-many-entries");
    if (!keepsFromStranding) codes.emplace_back("would-strand");
    return codes;
}

// Judges the step from prev to next and returns the first problem found, or nothing. The problems
// each version has on its own and the signature are left to other checks.
std::optional<std::string> amendmentProblemWith(const RosterWire& prev, const wirefacts::Version& prevFacts,
                                                const RosterWire& next, const wirefacts::Version& nextFacts,
                                                std::string_view signerKey)
{
    // The signer is looked up in the previous version, so an entry cannot authorise the version
    // that first adds it. The key texts must match exactly.
    const auto signer = std::find_if(prev.entries.begin(), prev.entries.end(),
                                     [&](const RosterEntryWire& e) { return e.publicKey == signerKey; });
    if (signer == prev.entries.end()) return "signer-not-authorised";
    if (!isKnownKind(signer->kind)) return "unsupported";
    if (keyClassOfText(signerKey) == "foreign") return "unsupported";

    // Times are compared in whole seconds and equal seconds pass: 10900 ms followed by 10100 ms is
    // 10 and 10. An unreadable time skips this check, since versionProblemsWith reports it as
    // bad-time.
    if (prevFacts.signedMillis && nextFacts.signedMillis &&
        floorSeconds(*nextFacts.signedMillis) < floorSeconds(*prevFacts.signedMillis))
        return "version-out-of-order";

    auto seconds = [](const std::optional<std::int64_t>& ms) {
        return ms ? std::optional<std::int64_t>(floorSeconds(*ms)) : std::nullopt;
    };
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(prev.entries.size());
    for (std::size_t i = 0; i < prev.entries.size(); ++i) index.insert_or_assign(prevFacts.entries[i].lowerID, i);
    for (std::size_t i = 0; i < next.entries.size(); ++i) {
        const auto found = index.find(nextFacts.entries[i].lowerID);
        // An id that the previous version lacks is an addition and has nothing to be compared
        // with. Dropped ids are not looked for here, so a device or recovery signer may remove
        // entries.
        if (found == index.end()) continue;
        const auto& e = next.entries[i];
        const auto& o = prev.entries[found->second];
        if (e.kind != o.kind || e.publicKey != o.publicKey || e.label != o.label) return "entry-changed";
        if (seconds(nextFacts.entries[i].addedMillis) != seconds(prevFacts.entries[found->second].addedMillis))
            return "entry-changed";
    }

    // A member may sign only its own departure: if the previous ids are a, b and c, a version
    // signed by member c must hold exactly a and b. Comparing ids is enough because the loop above
    // has shown that kept entries are unchanged, and sorting makes the list order irrelevant.
    if (signer->kind == "member") {
        const auto& signerID = prevFacts.entries[static_cast<std::size_t>(signer - prev.entries.begin())].lowerID;
        std::vector<std::string_view> before, after;
        for (const auto& e : prevFacts.entries)
            if (e.lowerID != signerID) before.push_back(e.lowerID);
        for (const auto& e : nextFacts.entries) after.push_back(e.lowerID);
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        if (before != after) return "member-may-only-leave";
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> versionProblems(const RosterWire& version)
{
    return versionProblemsWith(version, wirefacts::of(version));
}

std::optional<std::string> amendmentProblem(const RosterWire& prev, const RosterWire& next, std::string_view signerKey)
{
    return amendmentProblemWith(prev, wirefacts::of(prev), next, wirefacts::of(next), signerKey);
}

RosterState verify(const std::vector<SignedRosterWire>& wire, std::string_view locator,
                   const DeriveLocator& deriveLocator)
{
    if (wire.empty()) throw Failure::empty();

    // Points into wire and is null only during the first version, which is how the loop tells that
    // version from later ones.
    const RosterWire* previous = nullptr;
    wirefacts::Version previousFacts;
    std::string previousHash;
    std::unordered_set<std::string> removedIDs;
    std::unordered_set<std::string> removedKeys;
    std::unordered_map<std::string, std::string> keyOwners;
    std::vector<SignedRoster> verified;
    verified.reserve(wire.size());
    SignatureChecker signatures;

    std::int64_t p = 0;
    for (const auto& signedWire : wire) {
        // Positions count from 1. Past the number check the position equals roster.version,
        // because the first version must be 1 and each later one is a step higher.
        ++p;
        const RosterWire& roster = signedWire.roster;

        if (roster.domain && *roster.domain != Roster::signingTag) throw Failure::at(C::unsupported, p);

        if (previous) {
            // The largest version number has no successor; the expected number
            // saturates rather than overflow.
            const std::int64_t expected = previous->version == std::numeric_limits<std::int64_t>::max()
                                              ? previous->version
                                              : previous->version + 1;
            if (previous->version == std::numeric_limits<std::int64_t>::max() || roster.version != expected)
                throw Failure::versionOutOfOrder(expected, roster.version);
            // The hash covers the signing text of the predecessor, so a different text in its
            // place breaks the link here.
            if (!roster.previousHash || *roster.previousHash != previousHash) throw Failure::at(C::brokenLink, p);
            if (roster.rootPublicKey != previous->rootPublicKey || roster.locator != previous->locator)
                throw Failure::at(C::rootChanged, p);
        } else if (roster.version != 1 || roster.previousHash) {
            throw Failure::notGenesis();
        }

        wirefacts::Version facts = wirefacts::of(roster);
        if (const auto codes = versionProblemsWith(roster, facts); !codes.empty())
            throw Failure::fromCode(codes.front(), p);

        if (keyClassOfText(signedWire.signedBy) == "bad") throw Failure::at(C::badEncoding, p);
        const auto signature = base64URLDecodeStrict(signedWire.signature);
        if (!signature) throw Failure::at(C::badEncoding, p);

        if (previous) {
            if (const auto code = amendmentProblemWith(*previous, previousFacts, roster, facts, signedWire.signedBy))
                throw Failure::fromCode(*code, p);
        } else {
            if (facts.rootClass == "foreign") throw Failure::at(C::unsupported, p);
            Bytes root;
            try {
                root = Canonical::decodeP256Key(roster.rootPublicKey);
            } catch (const Canonical::StrictError&) {
                throw Failure::locatorMismatch();
            }
            // The caller's locator is the anchor: the root key must derive to it and the roster
            // must state it. Later versions need no such check, because rootChanged holds both
            // fields equal to those of the first.
            if (deriveLocator(root) != locator) throw Failure::locatorMismatch();
            if (roster.locator != locator) throw Failure::locatorMismatch();
            // No earlier version lists a signer for the first one, so the root key itself has to
            // sign it.
            if (signedWire.signedBy != roster.rootPublicKey) throw Failure::at(C::signerNotAuthorised, p);
        }

        for (std::size_t i = 0; i < roster.entries.size(); ++i) {
            const auto& key = roster.entries[i].publicKey;
            const auto& id = facts.entries[i].lowerID;
            if (removedIDs.count(id) || removedKeys.count(key)) throw Failure::at(C::entryReused, p);
            // Catches a key that moves to another id in one step. If id a held key K and this
            // version drops a and adds b with K, removedKeys does not hold K yet, but keyOwners
            // still names a.
            if (const auto owner = keyOwners.find(key); owner != keyOwners.end() && owner->second != id)
                throw Failure::at(C::entryReused, p);
        }

        // A version whose signing text cannot be built counts as badly signed. The removed sets
        // and key owners below change only after this check has passed.
        const auto text = wirefacts::signingText(roster, facts);
        if (!text || !signatures.holds(signedWire.signedBy, *signature, *text)) throw Failure::at(C::badSignature, p);

        std::unordered_set<std::string_view> currentIDs;
        currentIDs.reserve(roster.entries.size());
        for (std::size_t i = 0; i < roster.entries.size(); ++i) {
            keyOwners.try_emplace(roster.entries[i].publicKey, facts.entries[i].lowerID);
            currentIDs.insert(facts.entries[i].lowerID);
        }
        if (previous) {
            for (std::size_t i = 0; i < previous->entries.size(); ++i) {
                const auto& id = previousFacts.entries[i].lowerID;
                // A missing id is barred together with the key it had in the previous version.
                // This comes after the reuse check, so it takes effect from the next version on
                // and lasts for the rest of the chain.
                if (!currentIDs.count(id)) {
                    removedIDs.insert(id);
                    removedKeys.insert(previous->entries[i].publicKey);
                }
            }
        }

        auto typed = wirefacts::typed(signedWire, facts);
        if (!typed) throw Failure::at(C::badEntry, p);

        verified.push_back(std::move(*typed));
        previous = &roster;
        previousFacts = std::move(facts);
        // The head hash is taken from the text the signature was checked over.
        previousHash = base64URLString(sha256(*text));
    }

    RosterState state;
    // An empty input was refused at the start, so a last version exists. The head is copied before
    // the vector is moved into the state.
    state.head = verified.back().roster;
    state.version = state.head.version;
    state.headHash = base64URLDecodeStrict(previousHash).value_or(Bytes{});
    state.acting = state.head.acting();
    state.amenders = state.head.amenders();
    state.members = state.head.members();
    state.inert = state.head.inert();
    state.chain = std::move(verified);
    return state;
}

// Goes through the wire form so that a typed chain meets the same checks as a received one.
RosterState verify(const std::vector<SignedRoster>& chain, std::string_view locator,
                   const DeriveLocator& deriveLocator)
{
    std::vector<SignedRosterWire> wire;
    wire.reserve(chain.size());
    for (const auto& version : chain) wire.push_back(SignedRosterWire::of(version));
    return verify(wire, locator, deriveLocator);
}

RosterState verify(const JSONValue& value, std::string_view locator, const DeriveLocator& deriveLocator)
{
    const auto* array = value.arrayValue();
    if (!array || array->empty()) throw Failure::empty();
    ReadResult read;
    read.versions.reserve(array->size());
    for (const auto& element : *array) {
        auto version = SignedRosterWire::read(element);
        if (!version) {
            // Reading stops at the first bad element, whose position is one past the versions read
            // so far: two good ones and then a bad one give 3.
            read.unreadableAt = read.versions.size() + 1;
            break;
        }
        read.versions.push_back(std::move(*version));
    }
    return verifyReadable(read, locator, deriveLocator);
}

RosterState verifyParsed(const nlohmann::json& json, std::string_view locator, const DeriveLocator& deriveLocator)
{
    if (!json.is_array() || json.empty()) throw Failure::empty();
    ReadResult read;
    read.versions.reserve(json.size());
    for (const auto& element : json) {
        auto version = SignedRosterWire::read(element);
        if (!version) {
            read.unreadableAt = read.versions.size() + 1;
            break;
        }
        read.versions.push_back(std::move(*version));
    }
    return verifyReadable(read, locator, deriveLocator);
}

RosterState verify(const Bytes& data, std::string_view locator, const DeriveLocator& deriveLocator)
{
    const JSONValue document = JSONValue::parse(data);
    // The chain may sit under "chain" or be the document itself. A document that has no such
    // member and is not an array ends as an empty failure.
    if (const auto* chain = document["chain"]) return verify(*chain, locator, deriveLocator);
    return verify(document, locator, deriveLocator);
}

// Returns one slot per version, holding the cosigner's key bytes where a cosignature holds. The
// first slot stays empty, as there is no previous version to look a cosigner up in. A cosignature
// that does not hold is skipped and not thrown, and the chain itself is not verified here.
std::vector<std::optional<Bytes>> verifiedCosigners(const std::vector<SignedRosterWire>& chain)
{
    std::vector<std::optional<Bytes>> out(chain.size());
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const auto& version = chain[i];
        if (!version.cosignature || version.cosignature->by == version.signedBy) continue;
        const auto& by = version.cosignature->by;
        const auto& prevEntries = chain[i - 1].roster.entries;
        const auto cosigner = std::find_if(prevEntries.begin(), prevEntries.end(),
                                           [&](const RosterEntryWire& e) { return e.publicKey == by; });
        // A cosigner has to be a device in the previous version, so being added by the cosigned
        // version is not enough.
        if (cosigner == prevEntries.end() || cosigner->kind != "device") continue;
        const auto signature = base64URLDecodeStrict(version.cosignature->signature);
        const auto text = version.roster.canonicalBytes();
        if (!signature || !text || !signatureHolds(by, *signature, *text)) continue;
        out[i] = base64URLDecodeStrict(by);
    }
    return out;
}

// Entries are compared by id alone, so one that keeps its id but has another label is in neither
// list. Additions follow the order of newer and removals that of older.
Delta rosterDelta(const Roster& older, const Roster& newer)
{
    std::set<Uuid> olderIDs, newerIDs;
    for (const auto& e : older.entries) olderIDs.insert(e.id);
    for (const auto& e : newer.entries) newerIDs.insert(e.id);
    Delta delta;
    for (const auto& e : newer.entries)
        if (!olderIDs.count(e.id)) delta.added.push_back(e);
    for (const auto& e : older.entries)
        if (!newerIDs.count(e.id)) delta.removed.push_back(e);
    return delta;
}

// Only an unknown kind or a foreign key makes a wire entry inert; a key that does not decode or is
// malformed does not. RosterEntry::isInert differs, as it counts each key that is not p256.
bool isInert(const RosterEntryWire& entry)
{
    if (!isKnownKind(entry.kind)) return true;
    const auto bytes = base64URLDecodeStrict(entry.publicKey);
    return bytes && Canonical::keyClass(*bytes) == "foreign";
}

} // namespace velmora::RosterChain

/*
 * Carries roster versions between three shapes: parsed JSON, wire structs that keep the received
 * texts, and the typed SignedRoster. The two readers check shape and leave decoding to
 * wirefacts::of, which decodes keys and times into a Version whose entries run parallel to the
 * wire entries. typed() then builds the typed roster from the wire strings plus those facts. The
 * signing text is built in one place from the received strings: canonicalBytes() and the overload
 * taking a Version both end there, so they give the same bytes for the same roster. Failures come
 * back as an empty optional.
 */
#include "VelmoraVault/Roster/RosterWire.h"

#include "VelmoraVault/Forms/StrictDecoders.h"
#include "VelmoraVault/Roster/Roster.h"
#include "VelmoraVault/Roster/WireFacts.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Support/TimeText.h"
#include "VelmoraVault/Support/Unicode.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// Rounds towards minus infinity, where plain division would round towards zero: -1 gives -((1 +
// 999) / 1000) = -1, -1000 also gives -1, and 1999 gives 1. Negative times thus stay in the second
// they belong to.
std::int64_t floorDiv1000(std::int64_t ms) { return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000); }

void line(std::string& text, std::string_view value)
{
    text.append(value);
    text.push_back('\n');
}

// The result points into `object` and must not outlive it. A missing member and one that is not a
// string both give null, so callers cannot tell the two apart.
const std::string* stringMember(const JSONValue& object, std::string_view key)
{
    const auto* member = object[key];
    return member ? member->stringValue() : nullptr;
}

// All five texts must be present as strings. Their content is not looked at: a key that does not
// decode passes here and is refused later in wirefacts::typed.
std::optional<RosterEntryWire> readEntry(const JSONValue& value)
{
    const auto* id = stringMember(value, "id");
    const auto* kind = stringMember(value, "kind");
    const auto* key = stringMember(value, "public_key");
    const auto* label = stringMember(value, "label");
    const auto* addedAt = stringMember(value, "added_at");
    if (!id || !kind || !key || !label || !addedAt) return std::nullopt;
    return RosterEntryWire{*id, *kind, *key, *label, *addedAt};
}

const std::string* stringMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

std::optional<RosterEntryWire> readEntry(const nlohmann::json& value)
{
    if (!value.is_object()) return std::nullopt;
    const auto* id = stringMember(value, "id");
    const auto* kind = stringMember(value, "kind");
    const auto* key = stringMember(value, "public_key");
    const auto* label = stringMember(value, "label");
    const auto* addedAt = stringMember(value, "added_at");
    if (!id || !kind || !key || !label || !addedAt) return std::nullopt;
    return RosterEntryWire{*id, *kind, *key, *label, *addedAt};
}

// A version number in the generic parser's form: a number that is not a
// boolean, finite, whole and within the exact range of a double.
std::optional<std::int64_t> safeInteger(const nlohmann::json& value)
{
    if (!value.is_number()) return std::nullopt;
    constexpr std::int64_t maxSafe = 9007199254740991;
    if (value.is_number_integer()) {
        // The library counts unsigned values as integers too, so they are range-checked as uint64
        // first. Read straight into int64, 18446744073709551615 would become -1 and pass the range
        // test below.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(maxSafe)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        const auto i = value.get<std::int64_t>();
        if (i > maxSafe || i < -maxSafe) return std::nullopt;
        return i;
    }
    // A number written with a fraction or exponent arrives as a double: 3.0 is accepted as 3, 3.5
    // is refused. The range test must come before the cast, because converting an out-of-range
    // double to an integer is undefined.
    const double d = value.get<double>();
    if (!std::isfinite(d) || d != std::round(d) || std::fabs(d) > static_cast<double>(maxSafe)) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

} // namespace

// A time that does not parse is stored as an empty optional instead of returning early;
// signingText refuses it, so that rule sits in one place.
std::optional<Bytes> RosterWire::canonicalBytes() const
{
    std::vector<std::string> ids;
    std::vector<std::optional<std::int64_t>> added;
    ids.reserve(entries.size());
    added.reserve(entries.size());
    for (const auto& entry : entries) {
        ids.push_back(wirefacts::lowerID(entry.id));
        added.push_back(parseTimeMillis(entry.addedAt));
    }
    return wirefacts::signingText(*this, ids, added, parseTimeMillis(signedAt));
}

std::optional<std::string> RosterWire::hash() const
{
    const auto text = canonicalBytes();
    if (!text) return std::nullopt;
    return base64URLString(sha256(*text));
}

std::optional<SignedRosterWire> SignedRosterWire::read(const JSONValue& value)
{
    const auto* signature = stringMember(value, "signature");
    const auto* signedBy = stringMember(value, "signed_by");
    const auto* roster = value["roster"];
    if (!signature || !signedBy || !roster || !roster->objectValue()) return std::nullopt;

    const auto* versionValue = (*roster)["version"];
    const auto version = versionValue ? versionValue->safeInteger() : std::nullopt;
    // Versions count from 1. A missing, unreadable or too large version is an empty optional and
    // stops here as well.
    if (!version || *version < 1) return std::nullopt;
    const auto* locator = stringMember(*roster, "locator");
    const auto* root = stringMember(*roster, "root_public_key");
    const auto* signedAt = stringMember(*roster, "signed_at");
    const auto* entries = (*roster)["entries"];
    if (!locator || !root || !signedAt || !entries || !entries->arrayValue()) return std::nullopt;

    SignedRosterWire out;
    out.signature = *signature;
    out.signedBy = *signedBy;
    out.roster.version = *version;
    out.roster.locator = *locator;
    out.roster.rootPublicKey = *root;
    out.roster.signedAt = *signedAt;

    // An explicit null means the same as a missing previous_hash, but any other value that is not
    // a string refuses the whole version.
    if (const auto* previous = (*roster)["previous_hash"]; previous && !previous->isNull()) {
        if (!previous->stringValue()) return std::nullopt;
        out.roster.previousHash = *previous->stringValue();
    }
    // Unlike previous_hash, a null domain is not taken as missing: it has no string value, so the
    // version is refused.
    if (const auto* domain = (*roster)["domain"]) {
        if (!domain->stringValue()) return std::nullopt;
        out.roster.domain = *domain->stringValue();
    }
    out.roster.entries.reserve(entries->arrayValue()->size());
    // One malformed entry refuses the whole version. Skipping it would leave a roster whose
    // signing text differs from the one received.
    for (const auto& element : *entries->arrayValue()) {
        auto entry = readEntry(element);
        if (!entry) return std::nullopt;
        out.roster.entries.push_back(std::move(*entry));
    }
    // A cosignature lacking either text is dropped and the version still reads, whereas a
    // malformed domain or entry ends the read.
    if (const auto* cosignature = value["cosignature"]) {
        const auto* by = stringMember(*cosignature, "by");
        const auto* cosig = stringMember(*cosignature, "signature");
        if (by && cosig) out.cosignature = Cosignature{*by, *cosig};
    }
    return out;
}

std::optional<SignedRosterWire> SignedRosterWire::read(const nlohmann::json& json)
{
    if (!json.is_object()) return std::nullopt;
    const auto* signature = stringMember(json, "signature");
    const auto* signedBy = stringMember(json, "signed_by");
    const auto rosterIt = json.find("roster");
    if (!signature || !signedBy || rosterIt == json.end() || !rosterIt->is_object()) return std::nullopt;
    const auto& roster = *rosterIt;

    const auto versionIt = roster.find("version");
    const auto version = versionIt == roster.end() ? std::nullopt : safeInteger(*versionIt);
    if (!version || *version < 1) return std::nullopt;
    const auto* locator = stringMember(roster, "locator");
    const auto* root = stringMember(roster, "root_public_key");
    const auto* signedAt = stringMember(roster, "signed_at");
    const auto entriesIt = roster.find("entries");
    if (!locator || !root || !signedAt || entriesIt == roster.end() || !entriesIt->is_array()) return std::nullopt;

    SignedRosterWire out;
    out.signature = *signature;
    out.signedBy = *signedBy;
    out.roster.version = *version;
    out.roster.locator = *locator;
    out.roster.rootPublicKey = *root;
    out.roster.signedAt = *signedAt;
    // Keeps the same rules as the JSONValue reader: null counts as missing here, while domain
    // below must be a string whenever it is present. Change both readers together.
    if (const auto previous = roster.find("previous_hash"); previous != roster.end() && !previous->is_null()) {
        if (!previous->is_string()) return std::nullopt;
        out.roster.previousHash = previous->get<std::string>();
    }
    if (const auto domain = roster.find("domain"); domain != roster.end()) {
        if (!domain->is_string()) return std::nullopt;
        out.roster.domain = domain->get<std::string>();
    }
    out.roster.entries.reserve(entriesIt->size());
    for (const auto& element : *entriesIt) {
        auto entry = readEntry(element);
        if (!entry) return std::nullopt;
        out.roster.entries.push_back(std::move(*entry));
    }
    return out;
}

// Domain and cosignature stay empty, as nothing here sets them. Ids are written in lower case and
// times are written anew, so a version that went through typed() need not come back with the exact
// texts received.
SignedRosterWire SignedRosterWire::of(const SignedRoster& signedRoster)
{
    const Roster& r = signedRoster.roster;
    SignedRosterWire out;
    out.roster.version = r.version;
    out.roster.locator = r.locator;
    out.roster.rootPublicKey = base64URLString(r.rootPublicKey);
    out.roster.entries.reserve(r.entries.size());
    for (const auto& e : r.entries)
        out.roster.entries.push_back(
            {e.id.lowerText(), e.kind.rawValue(), base64URLString(e.publicKey), e.label, timeString(e.addedAt)});
    if (r.previousHash) out.roster.previousHash = base64URLString(*r.previousHash);
    out.roster.signedAt = timeString(r.signedAt);
    out.signature = base64URLString(signedRoster.signature);
    out.signedBy = base64URLString(signedRoster.signedBy);
    return out;
}

// The facts are derived from this same roster, which keeps their entry indexes in step with the
// wire entries as wirefacts::typed requires.
std::optional<SignedRoster> SignedRosterWire::typed() const { return wirefacts::typed(*this, wirefacts::of(roster)); }

namespace wirefacts {

// Plain ASCII is lowered in place, byte by byte. The first byte of 0x80 or above abandons that
// work and hands the untouched input to the Unicode routine, so the partly changed copy is never
// returned.
std::string lowerID(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) return lowercased(text);
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

// A key that failed to decode gets the class "bad", the same word typed() tests for. Any other
// class therefore implies that the key holds a value.
std::string classOf(const std::optional<Bytes>& key) { return key ? Canonical::keyClass(*key) : "bad"; }

} // namespace

// Nothing is refused here: a text that fails to decode leaves an empty optional or the class "bad"
// for the caller to judge. Entries keep the received order, so facts.entries[i] describes
// version.entries[i].
Version of(const RosterWire& version)
{
    Version facts;
    facts.entries.reserve(version.entries.size());
    for (const auto& e : version.entries) {
        Entry entry;
        entry.lowerID = lowerID(e.id);
        entry.key = base64URLDecodeStrict(e.publicKey);
        entry.keyClass = classOf(entry.key);
        entry.addedMillis = parseTimeMillis(e.addedAt);
        facts.entries.push_back(std::move(entry));
    }
    facts.root = base64URLDecodeStrict(version.rootPublicKey);
    facts.rootClass = classOf(facts.root);
    facts.signedMillis = parseTimeMillis(version.signedAt);
    return facts;
}

// Both spans must hold at least as many elements as version.entries, in the same order, since they
// are indexed without a check. Apart from the lowered ids and the times, the texts go in exactly
// as received; decoding and re-encoding a key here could change the signed bytes.
std::optional<Bytes> signingText(const RosterWire& version, std::span<const std::string> lowerIDs,
                                 std::span<const std::optional<std::int64_t>> addedMillis,
                                 std::optional<std::int64_t> signedMillis)
{
    if (!signedMillis) return std::nullopt;
    // Indexes are sorted instead of entries, because ids, times and entries sit in three parallel
    // sequences that must stay matched. Entries whose lowered ids are equal keep their received
    // order.
    std::vector<std::size_t> order(version.entries.size());
    // This is a capacity estimate; a low guess costs a reallocation and does not change the text.
    // The 32 per entry leaves room for four tabs, a newline and the seconds.
    std::size_t length = 128 + version.locator.size() + version.rootPublicKey.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!addedMillis[i]) return std::nullopt;
        order[i] = i;
        const auto& e = version.entries[i];
        length += lowerIDs[i].size() + e.kind.size() + e.publicKey.size() + e.label.size() + 32;
    }
    // Byte order of UTF-8 is code point order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return lowerIDs[a] < lowerIDs[b]; });

    std::string text;
    text.reserve(length);
    line(text, Roster::signingTag);
    line(text, std::to_string(version.version));
    line(text, version.locator);
    line(text, version.rootPublicKey);
    // The line is written even without a previous hash, with "-" in its place, so the lines after
    // it keep their positions.
    line(text, version.previousHash ? std::string_view(*version.previousHash) : std::string_view("-"));
    // Times enter the text as whole seconds, so 5000 and 5999 milliseconds both give "5". A
    // difference below a second does not alter the signing text.
    line(text, std::to_string(floorDiv1000(*signedMillis)));
    // An entry takes one line of five fields: id, kind, key, label and added time, with tabs
    // between them and a newline at the end.
    for (const std::size_t i : order) {
        const auto& e = version.entries[i];
        text.append(lowerIDs[i]).push_back('\t');
        text.append(e.kind).push_back('\t');
        text.append(e.publicKey).push_back('\t');
        text.append(e.label).push_back('\t');
        line(text, std::to_string(floorDiv1000(*addedMillis[i])));
    }
    return bytesOf(text);
}

std::optional<Bytes> signingText(const RosterWire& version, const Version& facts)
{
    std::vector<std::string> ids;
    std::vector<std::optional<std::int64_t>> added;
    ids.reserve(facts.entries.size());
    added.reserve(facts.entries.size());
    for (const auto& e : facts.entries) {
        ids.push_back(e.lowerID);
        added.push_back(e.addedMillis);
    }
    return signingText(version, ids, added, facts.signedMillis);
}

// `facts` must come from of() on the same roster, as facts.entries is indexed in step with the
// wire entries. A single text that does not decode refuses the whole version.
std::optional<SignedRoster> typed(const SignedRosterWire& signedWire, const Version& facts)
{
    const RosterWire& roster = signedWire.roster;
    auto sig = base64URLDecodeStrict(signedWire.signature);
    auto by = base64URLDecodeStrict(signedWire.signedBy);
    if (facts.rootClass == "bad" || !facts.signedMillis || !sig || !by || Canonical::keyClass(*by) == "bad")
        return std::nullopt;

    std::optional<Bytes> previous;
    if (roster.previousHash) {
        previous = base64URLDecodeStrict(*roster.previousHash);
        if (!previous) return std::nullopt;
    }

    std::vector<RosterEntry> entries;
    entries.reserve(roster.entries.size());
    for (std::size_t i = 0; i < roster.entries.size(); ++i) {
        const auto& e = roster.entries[i];
        const auto& f = facts.entries[i];
        const auto id = Uuid::parse(e.id);
        auto kind = RosterEntry::Kind::make(e.kind);
        // Testing the class also covers the dereference of f.key below, since classOf gives "bad"
        // for an empty key. The rootClass test above does the same for facts.root.
        if (!id || !kind || f.keyClass == "bad" || !f.addedMillis) return std::nullopt;
        entries.push_back(RosterEntry::exactly(*id, std::move(*kind), *f.key, e.label, Date::fromMillis(*f.addedMillis)));
    }

    Roster typedRoster;
    typedRoster.version = roster.version;
    typedRoster.locator = roster.locator;
    typedRoster.rootPublicKey = *facts.root;
    typedRoster.entries = std::move(entries);
    typedRoster.previousHash = std::move(previous);
    typedRoster.signedAt = Date::fromMillis(*facts.signedMillis);
    return SignedRoster{std::move(typedRoster), std::move(*sig), std::move(*by)};
}

} // namespace wirefacts

} // namespace velmora

/*
 * Keeps this device's identity record as JSON in the current storage backend. save builds the JSON
 * value piece by piece and writes it; load goes the other way through decode and recordFrom, where
 * helpers check each value as they read it. A failed check throws DecodingError with the path of
 * the value, such as chain[2].roster.entries[0].label, and no partly read record is returned. The
 * writing and reading helpers mirror each other, so a member added on one side needs its
 * counterpart on the other. save and erase hold the storage's write lock while they work.
 */
#include "VelmoraVault/Identity/IdentityRecord.h"

#include "VelmoraVault/Identity/RecordStorage.h"
#include "VelmoraVault/Platform/Defaults.h"
#include "VelmoraVault/Roster/DataCorrupted.h"
#include "VelmoraVault/Roster/RosterEntry.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

namespace velmora {

using json = nlohmann::json;

namespace {

// --- Writing -----------------------------------------------------------------

json bytesJSON(const Bytes& bytes) { return base64String(bytes); }
// date below reads this text back with parseISOSeconds, so the two forms have to stay matched.
json dateJSON(Date date) { return isoSecondsString(date); }

// Starting from json::array() makes an empty list come out as []. A default json would be null,
// which array() refuses on reading.
json bytesListJSON(const std::vector<Bytes>& list)
{
    json out = json::array();
    for (const Bytes& bytes : list) {
        out.push_back(bytesJSON(bytes));
    }
    return out;
}

// nlohmann makes an object of a braced list when each element is a pair led by a text, as here; an
// element of another shape would turn the whole into a list.
json pinJSON(const RosterPin& pin) { return {{"version", pin.version}, {"hash", bytesJSON(pin.hash)}}; }

// The kind is written by its to_json and read back by kindFromJSON in entryFrom, so a new kind has
// to be known to both.
json entryJSON(const RosterEntry& entry)
{
    json kind;
    to_json(kind, entry.kind);
    return {
        {"id", entry.id.upperText()},   {"kind", kind}, {"publicKey", bytesJSON(entry.publicKey)},
        {"label", entry.label},         {"addedAt", dateJSON(entry.addedAt)},
    };
}

json rosterJSON(const Roster& roster)
{
    json entries = json::array();
    for (const RosterEntry& entry : roster.entries) {
        entries.push_back(entryJSON(entry));
    }
    json out = {
        {"version", roster.version},
        {"locator", roster.locator},
        {"rootPublicKey", bytesJSON(roster.rootPublicKey)},
        {"entries", std::move(entries)},
        {"signedAt", dateJSON(roster.signedAt)},
    };
    // Left out when there is none, not written as null; rosterFrom takes either as none.
    if (roster.previousHash) {
        out["previousHash"] = bytesJSON(*roster.previousHash);
    }
    return out;
}

json signedRosterJSON(const SignedRoster& signedRoster)
{
    return {
        {"roster", rosterJSON(signedRoster.roster)},
        {"signature", bytesJSON(signedRoster.signature)},
        {"signedBy", bytesJSON(signedRoster.signedBy)},
    };
}

// The admission's own fields are written by toJSON and read by AdmissionFields::fromJSON; only the
// signature beside them is handled in these helpers.
json admissionJSON(const SignedAdmission& admission)
{
    return {{"admission", admission.admission.toJSON()}, {"signature", bytesJSON(admission.signature)}};
}

// Gathers the lists and maps first, then builds the object with the members that are always
// written. The optional ones (pendingHold, trace, lateArrival) are added afterwards and only when
// set, which is why recordFrom reads them through optionalMember.
json recordJSON(const IdentityRecord& record)
{
    json chain = json::array();
    for (const SignedRoster& version : record.chain) {
        chain.push_back(signedRosterJSON(version));
    }
    json admissions = json::array();
    for (const SignedAdmission& admission : record.admissions) {
        admissions.push_back(admissionJSON(admission));
    }
    // Set to an object at once so that an empty map is written as {}; left as null it would be
    // refused when the record is read.
    json foreignPins = json::object();
    for (const auto& [locator, pin] : record.foreignPins) {
        foreignPins[locator] = pinJSON(pin);
    }
    // Entry ids as the keys of one object, in their upper-case text.
    json localNames = json::object();
    for (const auto& [id, name] : record.localNames) {
        localNames[id.upperText()] = name;
    }
    json kind;
    to_json(kind, record.kind);
    json joinedVia;
    to_json(joinedVia, record.joinedVia);

    json out = {
        {"locator", record.locator},
        {"rootPublicKey", bytesJSON(record.rootPublicKey)},
        {"entryID", record.entryID.upperText()},
        {"kind", kind},
        {"joinedVia", joinedVia},
        {"rootIsThisDevice", record.rootIsThisDevice},
        {"pin", pinJSON(record.pin)},
        {"chain", std::move(chain)},
        {"admissions", std::move(admissions)},
        {"deniedHolds", bytesListJSON(record.deniedHolds)},
        {"unlanded", bytesListJSON(record.unlanded)},
        {"foreignPins", std::move(foreignPins)},
        {"localNames", std::move(localNames)},
    };
    if (record.pendingHold) {
        json hold = {
            {"id", record.pendingHold->id},
            {"version", record.pendingHold->version},
            {"hash", bytesJSON(record.pendingHold->hash)},
        };
        // The time is optional within the hold as well, so a hold without one is written with its
        // other three members.
        if (record.pendingHold->effectiveAt) {
            hold["effectiveAt"] = dateJSON(*record.pendingHold->effectiveAt);
        }
        out["pendingHold"] = std::move(hold);
    }
    if (record.trace) {
        out["trace"] = {{"path", record.trace->path}, {"width", record.trace->width}};
    }
    if (record.lateArrival) {
        out["lateArrival"] = bytesJSON(*record.lateArrival);
    }
    return out;
}

// --- Reading -----------------------------------------------------------------

[[noreturn]] void refuse(const std::string& where, const std::string& what)
{
    // The two parts join into one sentence: "record" and "has no "pin"" give: The identity record
    // could not be read: record has no "pin". This call never returns, which is why integer and
    // enumeration can end in it without a return value.
    throw IdentityRecord::DecodingError("The identity record could not be read: " + where + " " + what + ".");
}

// Returns a reference into the document, so the parsed value must outlive its use. A member that
// is null counts as present here and is refused later by the type check of whoever reads it.
const json& member(const json& object, const char* key, const std::string& where)
{
    if (!object.is_object()) {
        refuse(where, "is not an object");
    }
    auto found = object.find(key);
    if (found == object.end()) {
        refuse(where, std::string("has no \"") + key + "\"");
    }
    return *found;
}

// An optional member: absent or null gives none.
const json* optionalMember(const json& object, const char* key)
{
    // On a value that is not an object, find gives end(), which would read as none. Callers
    // therefore run object() on the value first.
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string text(const json& value, const std::string& where)
{
    if (!value.is_string()) {
        refuse(where, "is not a text");
    }
    return value.get<std::string>();
}

std::int64_t integer(const json& value, const std::string& where)
{
    // Whole numbers above the signed 64-bit range are read as unsigned; they
    // must be refused, not wrapped round to a negative number.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        // Reached from 9223372036854775808 upwards; one less is INT64_MAX and passes.
        refuse(where, "is too large");
    }
    // nlohmann keeps a number written with a fraction as floating point, so even 3.0 is not an
    // integer here and is refused below.
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    refuse(where, "is not a whole number");
}

// Strict about the type: 1 or the text "true" is refused, not converted.
bool boolean(const json& value, const std::string& where)
{
    if (!value.is_boolean()) {
        refuse(where, "is not true or false");
    }
    return value.get<bool>();
}

// The type is checked first, so a number is reported as not a text and only a real text as not
// base64.
Bytes bytes(const json& value, const std::string& where)
{
    auto decoded = base64Decode(text(value, where));
    if (!decoded) {
        refuse(where, "is not base64");
    }
    return *decoded;
}

Date date(const json& value, const std::string& where)
{
    auto parsed = parseISOSeconds(text(value, where));
    if (!parsed) {
        refuse(where, "is not a UTC time");
    }
    return *parsed;
}

// Takes plain text and not a JSON value because the ids in localNames are object keys, while
// entryID and the ids of entries are values that pass through text() first.
Uuid uuid(const std::string& value, const std::string& where)
{
    auto parsed = Uuid::parse(value);
    if (!parsed) {
        refuse(where, "is not a UUID");
    }
    return *parsed;
}

// Hands back the value it was given, so the check can stand inside the head of a range-for. The
// reference points into the parsed document and not to a temporary, so it lasts for the whole
// loop.
const json& array(const json& value, const std::string& where)
{
    if (!value.is_array()) {
        refuse(where, "is not a list");
    }
    return value;
}

const json& object(const json& value, const std::string& where)
{
    if (!value.is_object()) {
        refuse(where, "is not an object");
    }
    return value;
}

// Both overloads extend the path named in a refusal, this one by a member and the next by a
// position: at("deniedHolds", 1) gives deniedHolds[1].
std::string at(const std::string& where, const char* key) { return where + "." + key; }
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

// T's from_json may throw DataCorrupted or an exception of nlohmann's own. Both become a
// DecodingError here, which adds the path of the value that from_json does not know.
template <class T> T enumeration(const json& value, const std::string& where)
{
    try {
        T out{};
        from_json(value, out);
        return out;
    } catch (const DataCorrupted& error) {
        refuse(where, "is not known (" + error.sentence() + ")");
    } catch (const json::exception&) {
        refuse(where, "is not a known text");
    }
}

// Each item gets its own position in the path, and one bad item refuses the whole list; none is
// skipped.
std::vector<Bytes> bytesList(const json& value, const std::string& where)
{
    std::vector<Bytes> out;
    std::size_t index = 0;
    for (const json& item : array(value, where)) {
        out.push_back(bytes(item, at(where, index++)));
    }
    return out;
}

RosterPin pinFrom(const json& value, const std::string& where)
{
    object(value, where);
    return RosterPin{integer(member(value, "version", where), at(where, "version")),
                     bytes(member(value, "hash", where), at(where, "hash"))};
}

RosterEntry entryFrom(const json& value, const std::string& where)
{
    object(value, where);
    const json& kindValue = member(value, "kind", where);
    // Called for its refusal alone: a kind that is not a text stops here, before kindFromJSON sees
    // it.
    text(kindValue, at(where, "kind"));
    // Optional because it is assigned inside the try. refuse never returns, so it is set by the
    // time *kind is read below.
    std::optional<RosterEntry::Kind> kind;
    try {
        kind = kindFromJSON(kindValue);
    } catch (const DataCorrupted& error) {
        refuse(at(where, "kind"), "is not a kind (" + error.sentence() + ")");
    }
    return RosterEntry::exactly(uuid(text(member(value, "id", where), at(where, "id")), at(where, "id")), *kind,
                                bytes(member(value, "publicKey", where), at(where, "publicKey")),
                                text(member(value, "label", where), at(where, "label")),
                                date(member(value, "addedAt", where), at(where, "addedAt")));
}

// Fills a default Roster member by member in the order below, so with several bad members the
// first in this order is the one reported. previousHash stays unset when it is absent or null.
Roster rosterFrom(const json& value, const std::string& where)
{
    object(value, where);
    Roster roster;
    roster.version = integer(member(value, "version", where), at(where, "version"));
    roster.locator = text(member(value, "locator", where), at(where, "locator"));
    roster.rootPublicKey = bytes(member(value, "rootPublicKey", where), at(where, "rootPublicKey"));
    const std::string entriesAt = at(where, "entries");
    std::size_t index = 0;
    for (const json& entry : array(member(value, "entries", where), entriesAt)) {
        roster.entries.push_back(entryFrom(entry, at(entriesAt, index++)));
    }
    if (const json* previous = optionalMember(value, "previousHash")) {
        roster.previousHash = bytes(*previous, at(where, "previousHash"));
    }
    roster.signedAt = date(member(value, "signedAt", where), at(where, "signedAt"));
    return roster;
}

// signature and signedBy are only decoded to bytes; no signature is checked at this point.
SignedRoster signedRosterFrom(const json& value, const std::string& where)
{
    object(value, where);
    return SignedRoster{rosterFrom(member(value, "roster", where), at(where, "roster")),
                        bytes(member(value, "signature", where), at(where, "signature")),
                        bytes(member(value, "signedBy", where), at(where, "signedBy"))};
}

// AdmissionFields::fromJSON gives only none for fields it cannot use, so the refusal names the
// admission as a whole and not the member at fault.
SignedAdmission admissionFrom(const json& value, const std::string& where)
{
    object(value, where);
    auto fields = AdmissionFields::fromJSON(object(member(value, "admission", where), at(where, "admission")));
    if (!fields) {
        refuse(at(where, "admission"), "is not an admission");
    }
    return SignedAdmission{*fields, bytes(member(value, "signature", where), at(where, "signature"))};
}

// Reads the lists, maps and optional parts into locals first and the plain members inside the
// constructor call. The language leaves the order of constructor arguments open, so when several
// plain members are bad, which of them is reported is not fixed.
IdentityRecord recordFrom(const json& value)
{
    // Names the top level when one of its members is missing. Deeper paths begin with the member
    // itself, so a bad pin version is reported as pin.version and not as record.pin.version.
    const std::string where = "record";
    object(value, where);

    std::vector<SignedRoster> chain;
    std::size_t index = 0;
    for (const json& version : array(member(value, "chain", where), "chain")) {
        chain.push_back(signedRosterFrom(version, at("chain", index++)));
    }
    std::vector<SignedAdmission> admissions;
    // The counter is shared with the loop above. Without this reset, a bad first admission after a
    // chain of three rosters would be reported as admissions[3].
    index = 0;
    for (const json& admission : array(member(value, "admissions", where), "admissions")) {
        admissions.push_back(admissionFrom(admission, at("admissions", index++)));
    }
    std::optional<PendingHold> hold;
    if (const json* held = optionalMember(value, "pendingHold")) {
        const std::string holdAt = "pendingHold";
        object(*held, holdAt);
        hold = PendingHold{text(member(*held, "id", holdAt), at(holdAt, "id")),
                           integer(member(*held, "version", holdAt), at(holdAt, "version")),
                           bytes(member(*held, "hash", holdAt), at(holdAt, "hash")), std::nullopt};
        // The hold was built with no effectiveAt, which stays so when the member is absent or
        // null.
        if (const json* effective = optionalMember(*held, "effectiveAt")) {
            hold->effectiveAt = date(*effective, at(holdAt, "effectiveAt"));
        }
    }
    std::map<std::string, RosterPin> foreignPins;
    for (const auto& [locator, pin] : object(member(value, "foreignPins", where), "foreignPins").items()) {
        foreignPins.emplace(locator, pinFrom(pin, "foreignPins." + locator));
    }
    std::map<Uuid, std::string> localNames;
    for (const auto& [id, name] : object(member(value, "localNames", where), "localNames").items()) {
        // emplace does not overwrite, so if two keys read as the same UUID, the name met first
        // stays.
        localNames.emplace(uuid(id, "localNames." + id), text(name, "localNames." + id));
    }
    std::optional<TraceGeometry> trace;
    if (const json* drawn = optionalMember(value, "trace")) {
        object(*drawn, "trace");
        trace = TraceGeometry{text(member(*drawn, "path", "trace"), "trace.path"),
                              integer(member(*drawn, "width", "trace"), "trace.width")};
    }

    IdentityRecord record(
        text(member(value, "locator", where), "locator"), bytes(member(value, "rootPublicKey", where), "rootPublicKey"),
        uuid(text(member(value, "entryID", where), "entryID"), "entryID"),
        enumeration<EntryKind>(member(value, "kind", where), "kind"),
        enumeration<JoinPath>(member(value, "joinedVia", where), "joinedVia"),
        boolean(member(value, "rootIsThisDevice", where), "rootIsThisDevice"),
        pinFrom(member(value, "pin", where), "pin"), std::move(chain), std::move(admissions),
        bytesList(member(value, "deniedHolds", where), "deniedHolds"), std::move(hold),
        bytesList(member(value, "unlanded", where), "unlanded"), std::move(foreignPins), std::move(localNames),
        std::move(trace));
    // The constructor has no parameter for this one, so it is set on the finished record.
    if (const json* late = optionalMember(value, "lateArrival")) {
        record.lateArrival = bytes(*late, "lateArrival");
    }
    return record;
}

} // namespace

// Parameters and members share their names: in the list below the outer name is the member and the
// one in parentheses the parameter. Most parameters are moved from there, so code added to the
// body must not read them for their values.
IdentityRecord::IdentityRecord(std::string locator, Bytes rootPublicKey, Uuid entryID, EntryKind kind,
                               JoinPath joinedVia, bool rootIsThisDevice, RosterPin pin,
                               std::vector<SignedRoster> chain, std::vector<SignedAdmission> admissions,
                               std::vector<Bytes> deniedHolds, std::optional<PendingHold> pendingHold,
                               std::vector<Bytes> unlanded, std::map<std::string, RosterPin> foreignPins,
                               std::map<Uuid, std::string> localNames, std::optional<TraceGeometry> trace)
    : locator(std::move(locator)), rootPublicKey(std::move(rootPublicKey)), entryID(entryID), kind(kind),
      joinedVia(joinedVia), rootIsThisDevice(rootIsThisDevice), pin(std::move(pin)), chain(std::move(chain)),
      admissions(std::move(admissions)), deniedHolds(std::move(deniedHolds)), pendingHold(std::move(pendingHold)),
      unlanded(std::move(unlanded)), foreignPins(std::move(foreignPins)), localNames(std::move(localNames)),
      trace(std::move(trace))
{
}

Bytes IdentityRecord::encoded() const
{
    return JsonWriter::writeBytes(recordJSON(*this));
}

// value lives until recordFrom has returned, as its helpers pass references into it from one to
// the next.
IdentityRecord IdentityRecord::decode(const Bytes& data)
{
    const json value = JsonReader::parseOrDiscarded(data);
    // Bad syntax arrives as a discarded value and not as an exception. It is caught here because
    // the object check in recordFrom would otherwise describe it as the wrong type.
    if (value.is_discarded()) {
        throw DecodingError("The identity record could not be read: it is not JSON.");
    }
    return recordFrom(value);
}

// No stored data gives none, while data that cannot be read throws, so a caller can tell a device
// without a record from one whose record is damaged.
std::optional<IdentityRecord> IdentityRecord::load()
{
    // The shared pointer keeps this backend alive through the read even if another one is made
    // current meanwhile.
    std::shared_ptr<RecordStorage::Backend> backend = RecordStorage::shared().current();
    std::optional<Bytes> data = backend->read();
    if (!data) {
        return std::nullopt;
    }
    return decode(*data);
}

void IdentityRecord::save(const IdentityRecord& record)
{
    RecordStorage& storage = RecordStorage::shared();
    // Taken before the backend is fetched, so that fetching and writing are one step to others
    // that take this lock. The guard releases it when the write throws, too.
    std::lock_guard serialised(storage.writeLock());
    std::shared_ptr<RecordStorage::Backend> backend = storage.current();
    backend->write(record.encoded());
    // Comes after the write: if that throws, the breadcrumb keeps its earlier value and does not
    // announce a record that was not stored.
    IdentityBreadcrumb::set(true);
}

// Does not itself change the breadcrumb; clearing that takes a separate call to
// IdentityBreadcrumb::set(false).
void IdentityRecord::erase()
{
    RecordStorage& storage = RecordStorage::shared();
    std::lock_guard serialised(storage.writeLock());
    storage.current()->remove();
}

namespace IdentityBreadcrumb {

// The flag lives in Defaults, apart from the record's own storage, so it can be read without
// loading or decoding the record.
bool get()
{
    return Defaults::standard()->boolean(key);
}

void set(bool value)
{
    Defaults::standard()->set(key, value);
}

} // namespace IdentityBreadcrumb

} // namespace velmora

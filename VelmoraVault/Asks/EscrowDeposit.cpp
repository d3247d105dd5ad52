/*
 * Gathers the text answers to a list of fields, with the tier of each and the signed documents
 * behind them, and carries them to and from JSON. fromItems fills a deposit from vault items,
 * wireData writes it, and fromWireData reads it back. Reading tries the versioned form first and
 * then a flat object of texts. The small readers throw NotThisForm to say that a form does not
 * fit, which fromWireData catches, whereas unreadable evidence throws Failure and ends the
 * reading.
 */
#include "VelmoraVault/Asks/EscrowDeposit.h"

#include "VelmoraVault/Asks/ClaimAnswering.h"
#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/JsonWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

using json = nlohmann::json;
using Canonical::ClaimTier;

// Written by wireData and demanded by isVersion2, so raising it also stops deposits already
// written from being read in the versioned form.
constexpr int kWireVersion = 2;

// A failed attempt at one of the two forms, with what stopped it.
struct NotThisForm {
    // The reason from the versioned attempt is dropped; only the one from the flat attempt reaches
    // the final error.
    std::string why;
};

const json& member(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) throw NotThisForm{std::string("no \"") + key + "\""};
    return *found;
}

std::string textMember(const json& object, const char* key)
{
    const json& value = member(object, key);
    if (!value.is_string()) throw NotThisForm{std::string("\"") + key + "\" is not text"};
    return value.get<std::string>();
}

// All or nothing: a single member that is not text rejects the whole object. An empty object gives
// an empty map.
std::map<std::string, std::string> stringObject(const json& value, const char* what)
{
    if (!value.is_object()) throw NotThisForm{std::string(what) + " is not an object"};
    std::map<std::string, std::string> out;
    for (const auto& [key, element] : value.items()) {
        if (!element.is_string()) throw NotThisForm{std::string(what) + " member \"" + key + "\" is not text"};
        out[key] = element.get<std::string>();
    }
    return out;
}

std::vector<std::string> stringArray(const json& value, const char* what)
{
    if (!value.is_array()) throw NotThisForm{std::string(what) + " is not a list"};
    std::vector<std::string> out;
    for (const json& element : value) {
        if (!element.is_string()) throw NotThisForm{std::string(what) + " holds something other than text"};
        out.push_back(element.get<std::string>());
    }
    return out;
}

// The wire record of one evidence entry, before its texts are converted.
struct WireEvidence {
    std::string format;
    std::string signedText;
    std::map<std::string, std::string> files;
    std::vector<std::string> covers;
    std::string issuer;
};

struct Wire {
    // Kept as raw JSON because the way its number is stored decides how isVersion2 compares it.
    json v;
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> provenance;
    std::vector<WireEvidence> evidence;
    std::optional<EscrowDeposit::GrantBinding> grant;
};

// Checks the shape only and stops at the first misfit; members it does not know are ignored. The
// value of "v" and the contents of the evidence are judged later.
Wire readWire(const json& root)
{
    if (!root.is_object()) throw NotThisForm{"not an object"};
    Wire wire;
    wire.v = member(root, "v");
    if (!wire.v.is_number()) throw NotThisForm{"\"v\" is not a number"};
    wire.values = stringObject(member(root, "values"), "\"values\"");
    wire.provenance = stringObject(member(root, "provenance"), "\"provenance\"");
    const json& evidence = member(root, "evidence");
    if (!evidence.is_array()) throw NotThisForm{"\"evidence\" is not a list"};
    for (const json& entry : evidence) {
        if (!entry.is_object()) throw NotThisForm{"an evidence entry is not an object"};
        wire.evidence.push_back({textMember(entry, "format"), textMember(entry, "signed"),
                                 stringObject(member(entry, "files"), "\"files\""),
                                 stringArray(member(entry, "covers"), "\"covers\""), textMember(entry, "issuer")});
    }
    const auto grant = root.find("grant");
    // An absent grant and a null one both mean none, but a grant that is present must have all six
    // members.
    if (grant != root.end() && !grant->is_null()) {
        if (!grant->is_object()) throw NotThisForm{"\"grant\" is not an object"};
        wire.grant = EscrowDeposit::GrantBinding{textMember(*grant, "grant_id"), textMember(*grant, "subject_locator"),
                                                 textMember(*grant, "processor_locator"),
                                                 textMember(*grant, "relying_locator"), textMember(*grant, "task"),
                                                 stringArray(member(*grant, "fields"), "\"fields\"")};
    }
    return wire;
}

// Needs a number, which readWire has made sure of. 2.0 is accepted as well as 2.
bool isVersion2(const json& v)
{
    // Tested first because is_number_integer is also true for unsigned values.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() == kWireVersion;
    if (v.is_number_integer()) return v.get<std::int64_t>() == kWireVersion;
    return v.get<double>() == kWireVersion;
}

// An optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> fileNumber(const std::string& key)
{
    std::size_t at = 0;
    bool negative = false;
    if (at < key.size() && (key[at] == '+' || key[at] == '-')) negative = key[at++] == '-';
    // Refuses the empty text and a sign standing alone.
    if (at == key.size()) return std::nullopt;
    // Accumulated as a magnitude so that the most negative value fits.
    std::uint64_t magnitude = 0;
    // The negative side reaches one further: 2^63 against 2^63 - 1.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; at < key.size(); ++at) {
        const char c = key[at];
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the magnitude never passes the limit. With
        // 922337203685477580 so far and no minus sign, a 7 gives exactly the limit and passes; for
        // an 8, (limit - 8) / 10 is 922337203685477579, which is smaller, so the key is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    if (!negative) return static_cast<std::int64_t>(magnitude);
    // A magnitude of 2^63 has no positive counterpart in int64_t, so it cannot be cast and then
    // negated like the others.
    return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
}

EscrowDeposit::Evidence evidenceFromWire(const WireEvidence& wire)
{
    const auto format = credentialFormatFromRawValue(wire.format);
    auto signedBytes = base64DecodeEitherAlphabet(wire.signedText);
    // Failure is not NotThisForm, so it leaves fromWireData at once and the flat form is not
    // tried.
    if (!format || !signedBytes) throw EscrowDeposit::Failure("evidence is not readable");
    EscrowDeposit::Evidence out{*format, std::move(*signedBytes), {}, wire.covers, wire.issuer};
    for (const auto& [key, text] : wire.files) {
        const auto number = fileNumber(key);
        auto bytes = base64DecodeEitherAlphabet(text);
        if (!number || !bytes) throw EscrowDeposit::Failure("evidence file " + key + " is not readable");
        // Different keys can mean the same number. "+7" and "7" both give 7, and as the map visits
        // "+7" first, the bytes under "7" win.
        out.files.insert_or_assign(*number, std::move(*bytes));
    }
    return out;
}

json evidenceObject(const EscrowDeposit::Evidence& evidence)
{
    json files = json::object();
    // JSON keys are text, so the numbers are written in decimal, which fileNumber reads back.
    for (const auto& [number, bytes] : evidence.files) files[std::to_string(number)] = base64URLString(bytes);
    return {{"format", std::string(rawValue(evidence.format))},
            {"signed", base64URLString(evidence.signedBytes)},
            {"files", std::move(files)},
            {"covers", evidence.covers},
            {"issuer", evidence.issuer}};
}

} // namespace

EscrowDeposit::GrantBinding EscrowDeposit::GrantBinding::make(std::string grantID, std::string subjectLocator,
                                                              std::string processorLocator, std::string relyingLocator,
                                                              std::string task, std::vector<std::string> fields)
{
    // Sorting happens only here; a grant read from the wire keeps its fields in the order
    // received.
    return {std::move(grantID),        std::move(subjectLocator), std::move(processorLocator),
            std::move(relyingLocator), std::move(task),           Canonical::sortedTexts(std::move(fields))};
}

EscrowDeposit EscrowDeposit::fromItems(const std::vector<std::string>& fields, const std::vector<VaultItem>& items,
                                       Date now)
{
    EscrowDeposit deposit;
    std::map<std::string, std::vector<std::string>> covers;
    // Shares its keys with covers. The pointers are borrowed and serve only until the evidence
    // below has been copied out.
    std::map<std::string, const VaultItem*> byID;
    for (const std::string& key : fields) {
        const Canonical::ClaimRequest claim{key, Canonical::ClaimMode::disclose};
        const Canonical::ClaimAnswer answer = ClaimAnswering::answer(claim, items, now);
        const auto* text = std::get_if<std::string>(&answer.value.value);
        // Answers of any other type than text are passed over too. A skipped key gets neither a
        // value nor a provenance, so the two maps hold the same keys.
        if (answer.status != Canonical::ClaimStatus::answered || text == nullptr) continue;
        deposit.values[key] = *text;
        deposit.provenance[key] = answer.tier;
        // Only a field key names the one item whose document could stand
        // behind the value; predicates and kinds carry no evidence.
        const auto best = ClaimAnswering::bestField(key, items);
        if (!best) continue;
        const auto& credential = best->item->signedCredential;
        // The value stays in the deposit even when no signed files stand behind it.
        if (!credential || credential->files.empty()) continue;
        const std::string id = best->item->id.upperText();
        // Two fields taken from the same item end up in one evidence entry that covers both.
        covers[id].push_back(key);
        byID[id] = best->item;
    }
    // The map orders the ids by their upper-case text.
    for (const auto& [id, item] : byID) {
        const SignedCredential& credential = *item->signedCredential;
        deposit.evidence.push_back({credential.format, credential.raw, credential.files,
                                    Canonical::sortedTexts(covers[id]), credential.issuerName});
    }
    return deposit;
}

Bytes EscrowDeposit::wireData() const
{
    // Starts as an object because a default json value is null, which readWire would refuse when
    // there is no provenance. The list and the values below start typed for the same reason.
    json provenanceObject = json::object();
    for (const auto& [key, tier] : provenance) provenanceObject[key] = std::string(Canonical::rawValue(tier));
    json evidenceList = json::array();
    for (const Evidence& entry : evidence) evidenceList.push_back(evidenceObject(entry));
    json valuesObject = json::object();
    for (const auto& [key, value] : values) valuesObject[key] = value;
    json root = {{"v", kWireVersion},
                 {"values", std::move(valuesObject)},
                 {"provenance", std::move(provenanceObject)},
                 {"evidence", std::move(evidenceList)}};
    // Without a grant the member is left out, which readWire takes as none.
    if (grant) {
        root["grant"] = {{"grant_id", grant->grantID},
                         {"subject_locator", grant->subjectLocator},
                         {"processor_locator", grant->processorLocator},
                         {"relying_locator", grant->relyingLocator},
                         {"task", grant->task},
                         {"fields", grant->fields}};
    }
    return JsonWriter::writeBytes(root, JsonWriter::Slashes::plain);
}

EscrowDeposit EscrowDeposit::fromWireData(const Bytes& data)
{
    const json root = JsonReader::parseOrDiscarded(data);
    std::optional<Wire> wire;
    try {
        wire = readWire(root);
    } catch (const NotThisForm&) {
    }
    // A deposit in this shape with another version, say "v": 3, goes on to the flat form and fails
    // there, because its "v" is not text.
    if (wire && isVersion2(wire->v)) {
        EscrowDeposit deposit;
        deposit.values = std::move(wire->values);
        for (const auto& [key, text] : wire->provenance) {
            // A tier this version does not know is dropped, not an error.
            if (const auto tier = Canonical::fromRawValue<ClaimTier>(text)) deposit.provenance[key] = *tier;
        }
        for (const WireEvidence& entry : wire->evidence) deposit.evidence.push_back(evidenceFromWire(entry));
        deposit.grant = std::move(wire->grant);
        return deposit;
    }
    try {
        // Gives text that is not JSON its own message; stringObject would only say that it is not
        // an object.
        if (root.is_discarded()) throw NotThisForm{"not JSON"};
        EscrowDeposit deposit;
        // Every member becomes a value, so {"a": "b"} gives one value and leaves provenance,
        // evidence and grant empty.
        deposit.values = stringObject(root, "the deposit");
        return deposit;
    } catch (const NotThisForm& flat) {
        throw Canonical::DecodingError("The deposit does not read: " + flat.why + ".");
    }
}

} // namespace velmora

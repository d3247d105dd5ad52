/*
 * Turns the directory's JSON replies into plain records and gives those records hashes that agree
 * with their equality. A result body is parsed once and then decoded from the outside in: the
 * result reads its request, attestation and receipts, the attestation its claims, and a claim its
 * value. Errors are not caught at any level, so a caller gets a whole record or an exception.
 * Fields needed only for signature checks are read leniently instead, and a bad one becomes
 * absent. The functions share no state and can be called in any order.
 */
#include "VelmoraVault/Requests/OutgoingRecords.h"
#include "VelmoraVault/Requests/WireFields.h"

#include "VelmoraVault/Support/JsonReader.h"

namespace velmora::Requests::Outgoing {

using namespace WireFields;

namespace {

// Keys read only to check a signature again never fail the record they sit in.
std::optional<std::string> textIfAny(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

} // namespace

// The JSON type alone decides the kind: true becomes a predicate, while the string "true" becomes
// a text. A null pointer stands for a missing key and gives none, as do a JSON null, a number or a
// list.
Value valueFromJSON(const json* value)
{
    if (value == nullptr) return Value::none();
    if (value->is_boolean()) return Value::predicate(value->get<bool>());
    if (value->is_string()) return Value::text(value->get<std::string>());
    return Value::none();
}

Answer answerFromJSON(const json& object)
{
    requireObject(object, "answer");
    Answer answer;
    answer.key = requiredText(object, "answer", "key");
    answer.mode = requiredText(object, "answer", "mode");
    answer.tier = requiredText(object, "answer", "tier");
    answer.status = requiredText(object, "answer", "status");
    const auto value = object.find("value");
    // The end iterator must not be dereferenced, so a missing key is passed on as a null pointer.
    answer.value = valueFromJSON(value == object.end() ? nullptr : &*value);
    // From here a wrong type is dropped, not thrown: an ask_hash of 7 reads as absent, whereas a
    // tier of 7 fails the answer.
    answer.support_vouch_id = textIfAny(object, "support_vouch_id");
    answer.support_credential_id = textIfAny(object, "support_credential_id");
    answer.ask_hash = textIfAny(object, "ask_hash");
    answer.presence = textIfAny(object, "presence");
    return answer;
}

Attestation attestationFromJSON(const json& object)
{
    requireObject(object, "attestation");
    Attestation attestation;
    attestation.locator = requiredText(object, "attestation", "locator");
    // Claims keep the order they were sent in, which both equality and the hash depend on.
    for (const json& claim : requiredArray(object, "attestation", "claims"))
        attestation.claims.push_back(answerFromJSON(claim));
    attestation.signature = requiredText(object, "attestation", "signature");
    attestation.signed_at = requiredText(object, "attestation", "signed_at");
    attestation.values_purged_at = optionalText(object, "attestation", "values_purged_at");
    attestation.domain = textIfAny(object, "domain");
    return attestation;
}

Receipt receiptFromJSON(const json& object)
{
    requireObject(object, "receipt");
    return {requiredText(object, "receipt", "kind"), optionalText(object, "receipt", "statement_sha256")};
}

Result resultFromJSON(const json& object)
{
    requireObject(object, "result");
    Result result;
    result.status = requiredText(object, "result", "status");
    // A null counts as absent here and for the three members below, but a member that is present
    // has to decode or the whole result fails.
    if (const auto request = object.find("request"); request != object.end() && !request->is_null())
        result.request = askFromJSON(*request);
    if (const auto attestation = object.find("attestation"); attestation != object.end() && !attestation->is_null())
        result.attestation = attestationFromJSON(*attestation);
    // Three outcomes stay apart: absent leaves the optional empty, false is stored as false, and a
    // text such as "false" throws.
    if (const auto withheld = object.find("values_withheld"); withheld != object.end() && !withheld->is_null()) {
        if (!withheld->is_boolean()) throw DecodingError("result: values_withheld is not a yes or no");
        result.values_withheld = withheld->get<bool>();
    }
    if (const auto receipts = object.find("your_receipts"); receipts != object.end() && !receipts->is_null()) {
        if (!receipts->is_array()) throw DecodingError("result: your_receipts is not a list");
        // The list is created before the loop so that an empty array gives a present, empty list,
        // distinct from no list at all. The loop also needs it to exist before it can append.
        result.your_receipts.emplace();
        for (const json& receipt : *receipts) result.your_receipts->push_back(receiptFromJSON(receipt));
    }
    return result;
}

Result resultFromBody(const Bytes& body) { return resultFromJSON(JsonReader::parse(body)); }

// The id sits inside the nested request object, while the link is beside that object at the top
// level of the reply.
MadeEnvelope madeFromBody(const Bytes& body)
{
    const json reply = JsonReader::parse(body);
    requireObject(reply, "made reply");
    const json& request = required(reply, "made reply", "request");
    requireObject(request, "made request");
    MadeEnvelope made;
    made.id = requiredText(request, "made request", "id");
    made.link = requiredText(reply, "made reply", "link");
    return made;
}

std::string markKeyFromBody(const Bytes& body)
{
    const json reply = JsonReader::parse(body);
    requireObject(reply, "mark reply");
    const json& mark = required(reply, "mark reply", "mark");
    requireObject(mark, "mark");
    return requiredText(mark, "mark", "public_key");
}

bool Result::hasRequestCreatedReceipt() const
{
    // An absent list and an empty one both give false.
    if (!your_receipts) return false;
    for (const Receipt& receipt : *your_receipts)
        if (receipt.kind == "request.created") return true;
    return false;
}

std::size_t Value::hashValue() const
{
    Canonical::Hasher h;
    h.add(static_cast<std::size_t>(kind));
    // Only the member that belongs to the kind is hashed, because equality ignores the other one.
    // Two predicates with the same yes but different leftover words are equal and so must hash
    // alike.
    if (kind == Kind::predicate) h.flag(yes);
    if (kind == Kind::text) h.text(words);
    return h.value();
}

std::size_t Answer::hashValue() const
{
    Canonical::Hasher h;
    h.text(key).text(mode).text(tier).text(status).add(value.hashValue());
    h.text(support_vouch_id).text(support_credential_id).text(ask_hash).text(presence);
    return h.value();
}

std::size_t Attestation::hashValue() const
{
    Canonical::Hasher h;
    h.text(locator).add(claims.size());
    for (const Answer& answer : claims) h.add(answer.hashValue());
    h.text(signature).text(signed_at).text(values_purged_at).text(domain);
    return h.value();
}

std::size_t Receipt::hashValue() const
{
    Canonical::Hasher h;
    h.text(kind).text(statement_sha256);
    return h.value();
}

std::size_t Result::hashValue() const
{
    Canonical::Hasher h;
    // Each optional member puts a presence flag ahead of its content. An absent values_withheld
    // adds a single false, while one holding false adds true and then false, so the two feed the
    // hasher differently.
    h.text(status).flag(request.has_value());
    if (request) h.add(request->hashValue());
    h.flag(attestation.has_value());
    if (attestation) h.add(attestation->hashValue());
    h.flag(values_withheld.has_value());
    if (values_withheld) h.flag(*values_withheld);
    h.flag(your_receipts.has_value());
    if (your_receipts) {
        h.add(your_receipts->size());
        for (const Receipt& receipt : *your_receipts) h.add(receipt.hashValue());
    }
    return h.value();
}

std::size_t Pick::hashValue() const
{
    Canonical::Hasher h;
    h.text(key).text(std::string(Canonical::rawValue(mode))).text(reason).text(expect);
    return h.value();
}

} // namespace velmora::Requests::Outgoing

#pragma once

// The asker's side of a request: what the directory answers about a request
// this mark sent, and the small records the ask model keeps beside them.

#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Support/Bytes.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::Requests::Outgoing {

// The value of one answer. Anything that is neither a Boolean nor a text
// reads as none, so an odd value never costs the rest of the answer.
struct Value {
    enum class Kind { none, predicate, text };
    Kind kind = Kind::none;
    bool yes = false;  // predicate
    std::string words; // text

    static Value none() { return {}; }
    static Value predicate(bool answer) { return {Kind::predicate, answer, {}}; }
    static Value text(std::string detail) { return {Kind::text, false, std::move(detail)}; }

    friend bool operator==(const Value& a, const Value& b)
    {
        if (a.kind != b.kind) return false;
        if (a.kind == Kind::predicate) return a.yes == b.yes;
        if (a.kind == Kind::text) return a.words == b.words;
        return true;
    }
    std::size_t hashValue() const;
};

// One answered question. Mode, tier and status stay the texts sent; the
// screens word the ones they do not know.
struct Answer {
    std::string key;
    std::string mode;
    std::string tier;
    std::string status;
    Value value;
    // Kept only so that the answer's own signature can be checked again.
    std::optional<std::string> support_vouch_id;
    std::optional<std::string> support_credential_id;
    std::optional<std::string> ask_hash;
    std::optional<std::string> presence;

    friend bool operator==(const Answer&, const Answer&) = default;
    std::size_t hashValue() const;
};

// The answer as the answering mark signed it.
struct Attestation {
    std::string locator;
    std::vector<Answer> claims;
    std::string signature;
    std::string signed_at;
    std::optional<std::string> values_purged_at;
    // The signing domain the answering mark named, as the directory relays it.
    std::optional<std::string> domain;

    friend bool operator==(const Attestation&, const Attestation&) = default;
    std::size_t hashValue() const;
};

struct Receipt {
    std::string kind;
    std::optional<std::string> statement_sha256;

    friend bool operator==(const Receipt&, const Receipt&) = default;
    std::size_t hashValue() const;
};

// A result read: the request's state and, once answered, the answer.
struct Result {
    std::string status;
    std::optional<Ask> request;
    std::optional<Attestation> attestation;
    std::optional<bool> values_withheld;
    std::optional<std::vector<Receipt>> your_receipts;

    // The request was recorded on the asker's mark: a receipt of kind
    // exactly "request.created".
    bool hasRequestCreatedReceipt() const;

    friend bool operator==(const Result&, const Result&) = default;
    std::size_t hashValue() const;
};

// The directory's reply to a new request.
struct MadeEnvelope {
    std::string id;
    std::string link;
};

// A question the asker has chosen, known by its key.
struct Pick {
    std::string key;
    Canonical::ClaimMode mode = Canonical::ClaimMode::predicate;
    std::string reason;
    std::string expect;

    friend bool operator==(const Pick&, const Pick&) = default;
    std::size_t hashValue() const;
};

// Whether this computer's own mark may send.
struct Standing {
    enum class Kind { couldNotCheck, checking, registered, unregistered, differentKey, noMark };
    Kind kind = Kind::checking;
    std::string why; // couldNotCheck

    static Standing couldNotCheck(std::string why) { return {Kind::couldNotCheck, std::move(why)}; }
    static Standing of(Kind kind) { return {kind, {}}; }

    friend bool operator==(const Standing&, const Standing&) = default;
};

// Reading the wire records: a required key missing, null or of the wrong type
// throws Canonical::DecodingError, and one bad element fails the whole reply.
// Bodies that are not JSON throw JsonReader::Unreadable.
Value valueFromJSON(const nlohmann::json* value);
Answer answerFromJSON(const nlohmann::json& object);
Attestation attestationFromJSON(const nlohmann::json& object);
Receipt receiptFromJSON(const nlohmann::json& object);
Result resultFromJSON(const nlohmann::json& object);
Result resultFromBody(const Bytes& body);
MadeEnvelope madeFromBody(const Bytes& body);
// The "public_key" of a mark record.
std::string markKeyFromBody(const Bytes& body);

} // namespace velmora::Requests::Outgoing

#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::Requests {

// One question of an incoming ask. The three money keys arrive flat in the
// claim object and are kept together, checked when the claim is read.
struct Claim {
    std::string key;
    std::string mode; // kept as received; unknown kinds are judged later
    std::optional<std::string> reason;
    std::optional<std::string> expect;
    std::optional<std::string> words;
    std::optional<std::string> code;
    std::optional<std::string> expires_at;
    std::optional<Canonical::ClaimRequest::Money> money;

    friend bool operator==(const Claim&, const Claim&) = default;
    std::size_t hashValue() const;
};

// One ask addressed to this mark, as the directory hands it over.
struct Ask {
    std::string id;
    std::string requester;
    std::optional<std::string> requester_locator;
    std::optional<std::string> requester_signature;
    std::optional<std::string> requester_signed_at;
    std::optional<std::string> subject_locator;
    std::string purpose;
    std::vector<Claim> claims;
    std::optional<std::string> callback_url;
    std::string created_at;
    std::string expires_at;
    std::string status;

    // At least one claim of mode exactly "confirm".
    bool hasConfirm() const;
    // The first confirm claim that carries money, in the ask's order.
    const Claim* paymentClaim() const;

    friend bool operator==(const Ask&, const Ask&) = default;
    std::size_t hashValue() const;
};

// One agreement this mark made by answering an ask.
struct Binding {
    std::string id;
    std::string locator;
    std::string purpose;
    std::string created_at;
    std::optional<std::string> revoked_at;
    std::optional<Ask> request;

    friend bool operator==(const Binding&, const Binding&) = default;
};

// How an ask's signature checked out.
struct AskerCheck {
    enum class Kind { verified, forged, couldNotCheck, unsigned_ };
    Kind kind = Kind::unsigned_;
    // The asker's locator when verified; the reason for forged and
    // couldNotCheck; empty when unsigned.
    std::string text;

    static AskerCheck verified(std::string locator) { return {Kind::verified, std::move(locator)}; }
    static AskerCheck forged(std::string why) { return {Kind::forged, std::move(why)}; }
    static AskerCheck couldNotCheck(std::string why) { return {Kind::couldNotCheck, std::move(why)}; }
    static AskerCheck unsignedAsk() { return {Kind::unsigned_, {}}; }

    friend bool operator==(const AskerCheck&, const AskerCheck&) = default;
};

// Why an act on the inbox failed, apart from the key, the prompt and the
// network, which keep their own errors.
class Failure : public Error {
public:
    enum class Kind { server, refused, badURL };
    static Failure server(std::string text) { return Failure(Kind::server, std::move(text)); }
    static Failure refused(std::string text) { return Failure(Kind::refused, std::move(text)); }
    static Failure badURL() { return Failure(Kind::badURL, "The directory address does not make a valid request address."); }

    Kind kind() const noexcept { return m_kind; }
    // The sentence carried by server and refused.
    const std::string& text() const noexcept { return m_text; }
    friend bool operator==(const Failure& a, const Failure& b) { return a.m_kind == b.m_kind && a.m_text == b.m_text; }

private:
    Failure(Kind kind, std::string text) : Error(text), m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind;
    std::string m_text;
};

// Reading the wire records. A required key that is missing, null or of the
// wrong type, or a broken payment rule, throws Canonical::DecodingError; so
// does one bad element of a list, which fails the whole reply.
Claim claimFromJSON(const nlohmann::json& object);
Ask askFromJSON(const nlohmann::json& object);
Binding bindingFromJSON(const nlohmann::json& object);
// The "requests" of an inbox reply (or of another reply of the same shape,
// named in the failure) and the "bindings" of an agreements reply; bodies
// that are not JSON throw JsonReader::Unreadable.
std::vector<Ask> inboxFromBody(const Bytes& body, const char* reply = "inbox reply");
std::vector<Binding> bindingsFromBody(const Bytes& body);
// The "error" sentence of the directory's error reply, when it reads.
std::optional<std::string> errorEnvelope(const Bytes& body);

} // namespace velmora::Requests

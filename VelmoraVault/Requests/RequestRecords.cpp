#include "VelmoraVault/Requests/RequestRecords.h"
#include "VelmoraVault/Requests/WireFields.h"

#include "VelmoraVault/Forms/RecordValues.h"
#include "VelmoraVault/Support/JsonReader.h"

#include <nlohmann/json.hpp>

namespace velmora::Requests {

using json = nlohmann::json;
using Canonical::DecodingError;

using namespace WireFields;

Claim claimFromJSON(const json& object)
{
    requireObject(object, "claim");
    Claim claim;
    claim.key = requiredText(object, "claim", "key");
    claim.mode = requiredText(object, "claim", "mode");
    claim.reason = optionalText(object, "claim", "reason");
    claim.expect = optionalText(object, "claim", "expect");
    claim.words = optionalText(object, "claim", "words");
    claim.code = optionalText(object, "claim", "code");
    claim.expires_at = optionalText(object, "claim", "expires_at");
    const auto amount = optionalInteger(object, "claim", "amount");
    const auto currency = optionalText(object, "claim", "currency");
    const auto payee = optionalText(object, "claim", "payee");
    // A malformed payment question never reaches a screen: it fails the
    // claim, and with it the whole reply.
    try {
        claim.money = Canonical::ClaimRequest::Money::problem(amount, currency, payee, claim.mode == "confirm");
    } catch (const Canonical::ClaimRequest::Money::Problem& problem) {
        throw DecodingError("claim " + claim.key + ": " + problem.what());
    }
    return claim;
}

Ask askFromJSON(const json& object)
{
    requireObject(object, "ask");
    Ask ask;
    ask.id = requiredText(object, "ask", "id");
    ask.requester = requiredText(object, "ask", "requester");
    ask.requester_locator = optionalText(object, "ask", "requester_locator");
    ask.requester_signature = optionalText(object, "ask", "requester_signature");
    ask.requester_signed_at = optionalText(object, "ask", "requester_signed_at");
    ask.subject_locator = optionalText(object, "ask", "subject_locator");
    ask.purpose = requiredText(object, "ask", "purpose");
    for (const json& claim : requiredArray(object, "ask", "claims")) ask.claims.push_back(claimFromJSON(claim));
    ask.callback_url = optionalText(object, "ask", "callback_url");
    ask.created_at = requiredText(object, "ask", "created_at");
    ask.expires_at = requiredText(object, "ask", "expires_at");
    ask.status = requiredText(object, "ask", "status");
    return ask;
}

Binding bindingFromJSON(const json& object)
{
    requireObject(object, "binding");
    Binding binding;
    binding.id = requiredText(object, "binding", "id");
    binding.locator = requiredText(object, "binding", "locator");
    binding.purpose = requiredText(object, "binding", "purpose");
    binding.created_at = requiredText(object, "binding", "created_at");
    binding.revoked_at = optionalText(object, "binding", "revoked_at");
    if (const auto request = object.find("request"); request != object.end() && !request->is_null())
        binding.request = askFromJSON(*request);
    return binding;
}

std::vector<Ask> inboxFromBody(const Bytes& body, const char* name)
{
    const json reply = JsonReader::parse(body);
    requireObject(reply, name);
    std::vector<Ask> asks;
    for (const json& ask : requiredArray(reply, name, "requests")) asks.push_back(askFromJSON(ask));
    return asks;
}

std::vector<Binding> bindingsFromBody(const Bytes& body)
{
    const json reply = JsonReader::parse(body);
    requireObject(reply, "bindings reply");
    std::vector<Binding> bindings;
    for (const json& binding : requiredArray(reply, "bindings reply", "bindings"))
        bindings.push_back(bindingFromJSON(binding));
    return bindings;
}

std::optional<std::string> errorEnvelope(const Bytes& body)
{
    const json reply = JsonReader::parseOrDiscarded(body);
    if (!reply.is_object()) return std::nullopt;
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_string()) return std::nullopt;
    return error->get<std::string>();
}

bool Ask::hasConfirm() const
{
    for (const Claim& claim : claims)
        if (claim.mode == "confirm") return true;
    return false;
}

const Claim* Ask::paymentClaim() const
{
    for (const Claim& claim : claims)
        if (claim.mode == "confirm" && claim.money) return &claim;
    return nullptr;
}

std::size_t Claim::hashValue() const
{
    Canonical::Hasher h;
    h.text(key).text(mode).text(reason).text(expect).text(words).text(code).text(expires_at).flag(money.has_value());
    if (money) h.add(money->hashValue());
    return h.value();
}

std::size_t Ask::hashValue() const
{
    Canonical::Hasher h;
    h.text(id).text(requester).text(requester_locator).text(requester_signature).text(requester_signed_at);
    h.text(subject_locator).text(purpose).add(claims.size());
    for (const Claim& claim : claims) h.add(claim.hashValue());
    h.text(callback_url).text(created_at).text(expires_at).text(status);
    return h.value();
}

} // namespace velmora::Requests

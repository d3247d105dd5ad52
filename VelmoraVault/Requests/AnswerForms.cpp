/*
 * Turns an ask's claims into answers, an answer into its JSON object, and a list of answers into
 * one line of words. confirmationAnswers makes one answer per claim, and its results suit both
 * answerJSON, which takes them one at a time, and sentSummary, which takes the whole list. None of
 * the three keeps state or signs anything.
 */
#include "VelmoraVault/Requests/AnswerForms.h"

#include "VelmoraVault/Asks/ClaimWords.h"
#include "VelmoraVault/Requests/AskerSignature.h"

#include <nlohmann/json.hpp>

namespace velmora::Requests {

std::vector<Canonical::ClaimAnswer> confirmationAnswers(const Ask& ask)
{
    std::vector<Canonical::ClaimAnswer> answers;
    for (const Claim& claim : ask.claims) {
        Canonical::ClaimAnswer answer;
        answer.key = claim.key;
        answer.tier = Canonical::ClaimTier::selfAsserted;
        if (claim.mode == "confirm") {
            answer.mode = Canonical::ClaimMode::confirm;
            answer.status = Canonical::ClaimStatus::answered;
            answer.value = Canonical::ClaimValue::predicate(true);
        } else {
            // Taking the mode from claimRequest applies the same text-to-mode rule as the rebuilt
            // signed statement, so an unrecognised mode is declined as a predicate.
            answer.mode = claimRequest(claim).mode;
            answer.status = Canonical::ClaimStatus::declined;
            answer.value = Canonical::ClaimValue::none();
        }
        answers.push_back(std::move(answer));
    }
    return answers;
}

nlohmann::json answerJSON(const Canonical::ClaimAnswer& answer)
{
    nlohmann::json object = nlohmann::json::object();
    object["key"] = answer.key;
    object["mode"] = answer.mode;
    object["tier"] = answer.tier;
    object["status"] = answer.status;
    if (const bool* yes = std::get_if<bool>(&answer.value.value)) {
        object["value"] = *yes;
    } else if (const std::string* text = std::get_if<std::string>(&answer.value.value)) {
        object["value"] = *text;
    } else {
        object["value"] = nullptr;
    }
    if (answer.supportVouchID) object["support_vouch_id"] = *answer.supportVouchID;
    if (answer.supportCredentialID) object["support_credential_id"] = *answer.supportCredentialID;
    if (answer.askHash) object["ask_hash"] = *answer.askHash;
    if (answer.presence) object["presence"] = *answer.presence;
    return object;
}

std::string sentSummary(const std::vector<Canonical::ClaimAnswer>& answers)
{
    std::string summary;
    for (const Canonical::ClaimAnswer& answer : answers) {
        // The separator depends on the summary, not on the position, so a declined first answer
        // leaves no leading comma: declined, answered, answered gives two phrases and one comma.
        if (answer.status != Canonical::ClaimStatus::answered) continue;
        if (!summary.empty()) summary += ", ";
        summary += ClaimAnswering::phrase(answer.key);
    }
    return summary.empty() ? "nothing is held that answers this" : summary;
}

} // namespace velmora::Requests

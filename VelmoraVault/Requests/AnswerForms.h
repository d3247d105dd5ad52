#pragma once

#include "VelmoraVault/Requests/RequestRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace velmora::Requests {

// Saying yes to an ask's confirmations: yes to each confirm question,
// declined for everything else, in the ask's order.
std::vector<Canonical::ClaimAnswer> confirmationAnswers(const Ask& ask);

// One answer as it goes on the wire. "value" is always present (null for no
// value); the optional keys only when set; the payment flag never.
nlohmann::json answerJSON(const Canonical::ClaimAnswer& answer);

// The phrases of the answered answers joined by ", ", or "nothing is held
// that answers this".
std::string sentSummary(const std::vector<Canonical::ClaimAnswer>& answers);

} // namespace velmora::Requests

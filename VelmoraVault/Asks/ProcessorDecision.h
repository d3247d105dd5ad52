#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class X509Certificate;
struct EscrowDeposit;

// Deciding an escrow task once its sealed details are open: the tasks a
// processor can take on, the automatic findings that the examined evidence
// gives per granted field, the rule that turns findings into an outcome, and
// the work item a processor keeps for one opened grant. Pure; callable from
// any thread.
struct ProcessorDecision {
    static constexpr std::array<std::string_view, 6> evidenceTasks = {
        "background_check", "workers_comp", "insurance_claim", "subpoena", "emergency_care", "licence_verification"};
    static constexpr std::array<std::string_view, 3> recordTasks = {"trustline_verification", "aha_ecard",
                                                                    "redcross_lookup"};
    static const std::vector<std::string_view>& allTasks();

    static bool isRecordTask(std::string_view task);

    // One finding per field (sorted by UTF-16 code units), from the deposit's
    // evidence examined against the anchors at `at`.
    static std::vector<Canonical::Finding> automaticFindings(const EscrowDeposit& deposit,
                                                             std::vector<std::string> fields,
                                                             const std::vector<X509Certificate>& anchors, Date at,
                                                             const std::string& checkedAt);

    // cleared, notCleared or inconclusive; a finding confirmed through
    // passive authentication alone never clears automatically.
    static Canonical::Outcome outcome(const std::vector<Canonical::Finding>& findings);

    // What a processor keeps for one opened grant.
    struct WorkItem {
        std::string grantID;
        std::string task;
        std::string relyingLocator;
        std::string subjectLocator;
        std::vector<std::string> fields;
        std::string expiresAt;
        std::string sealedHash;
        std::int64_t openedCount = 0;
        std::map<std::string, std::string> values;
        std::vector<Canonical::Finding> automatic;
        std::string queuedAt;

        // Keeps of the deposit only its values for the granted fields.
        static WorkItem make(std::string grantID, std::string task, std::string relyingLocator,
                             std::string subjectLocator, std::vector<std::string> fields, std::string expiresAt,
                             std::string sealedHash, std::int64_t openedCount, EscrowDeposit&& deposit,
                             std::vector<Canonical::Finding> automatic, std::string queuedAt);

        // One finding per field in the item's order: the processor's own
        // finding over the automatic one, notChecked/manual for the rest.
        std::vector<Canonical::Finding> findings(const std::vector<Canonical::Finding>& own,
                                                 const std::string& checkedAt) const;

        // All eleven members; reading requires all eleven. Throws
        // Canonical::DecodingError.
        nlohmann::json toJSON() const;
        static WorkItem fromJSON(const nlohmann::json& value);

        friend bool operator==(const WorkItem&, const WorkItem&) = default;
    };
};

} // namespace velmora

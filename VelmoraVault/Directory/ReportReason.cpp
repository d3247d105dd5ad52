/*
 * Maps report reasons to and from their wire text and supplies the two fixed lists of choices.
 * Parsing searches the full list through rawValue, so each spelling is written down only once.
 */
#include "VelmoraVault/Directory/ReportReason.h"

#include <array>

namespace velmora {

namespace {

// A new reason must be added here as well as in rawValue; otherwise it could be written to the
// wire but not read back.
constexpr std::array<ReportReason, 8> kAll = {
    ReportReason::impersonation, ReportReason::scamAsk,         ReportReason::spam,  ReportReason::forgedDocument,
    ReportReason::coercion,      ReportReason::agentOutOfScope, ReportReason::other, ReportReason::withdrawn,
};

// Leaves out forgedDocument, agentOutOfScope and withdrawn, which are therefore not offered for an
// incoming ask.
constexpr std::array<ReportReason, 5> kAsk = {
    ReportReason::scamAsk, ReportReason::impersonation, ReportReason::spam, ReportReason::coercion, ReportReason::other,
};

} // namespace

std::string_view rawValue(ReportReason reason)
{
    switch (reason) {
    case ReportReason::impersonation: return "impersonation";
    case ReportReason::scamAsk: return "scam_ask";
    case ReportReason::spam: return "spam";
    case ReportReason::forgedDocument: return "forged_document";
    case ReportReason::coercion: return "coercion";
    case ReportReason::agentOutOfScope: return "agent_out_of_scope";
    case ReportReason::other: return "other";
    case ReportReason::withdrawn: return "withdrawn";
    }
    // Reached only by a value outside the named cases, such as one made by a cast.
    return "other";
}

std::optional<ReportReason> reportReasonFromRawValue(std::string_view text)
{
    for (const auto reason : kAll)
        if (rawValue(reason) == text) return reason;
    return std::nullopt;
}

// The span views a constant with static lifetime, so callers may keep it.
std::span<const ReportReason> allReportReasons() { return kAll; }

std::span<const ReportReason> askReportReasons() { return kAsk; }

} // namespace velmora

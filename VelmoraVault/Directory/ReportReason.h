#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace velmora {

// Why a person reports a mark; the raw text crosses the wire as "reason".
enum class ReportReason { impersonation, scamAsk, spam, forgedDocument, coercion, agentOutOfScope, other, withdrawn };

std::string_view rawValue(ReportReason reason);
// Exact and case-sensitive; none for any other text.
std::optional<ReportReason> reportReasonFromRawValue(std::string_view text);
// Every case in declaration order.
std::span<const ReportReason> allReportReasons();
// What may be reported from an incoming ask, in the order it is offered.
std::span<const ReportReason> askReportReasons();

} // namespace velmora

// One decode pass: the attempt pipeline, then the payload from its readings.
#pragma once

#include <variant>

#include "velmora-codec/MarkPayload.h"
#include "velmora-decode/decoder/Pipeline.h"

namespace velmora::decode {

struct PayloadReport {
    velmora::engine::MarkPayload payload;
    std::uint16_t erasures = 0;
    std::uint16_t errors = 0;
};

struct PassDecoded {
    StageList stages;
    velmora::engine::MarkPayload payload;
    std::uint16_t erasures = 0;  // absent symbols of the reading that decoded
};

using PassFailed = PipelineFailure;
using PassOutcome = std::variant<PassDecoded, PassFailed>;

// The report, or the failure's display text.
std::variant<PayloadReport, std::string> decode_report(const Reading &reading);
PassOutcome recover_payload(const Reading &reading, const StageList &stages);
// The payload of the first reading that decodes: the primary, then the
// second, then the further readings in order; else the primary's failure.
PassOutcome recover_readings(const PipelineOutput &out);
PassOutcome decode_pass(const PackedImage &image, const DecodeOptions &options);

} // namespace velmora::decode

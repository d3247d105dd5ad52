/*
 * Turns the readings of one image into a payload or a staged failure. decode_pass runs the
 * pipeline and hands its failure back unchanged; otherwise recover_readings tries the readings in
 * turn. A try goes through decode_report, which unpacks the symbols, corrects the codeword and
 * parses its leading bytes. Every try extends its own copy of the pipeline's stage list, so a
 * failed one leaves no entry behind in the next.
 */
#include "velmora-decode/decoder/Pass.h"

#include "velmora-codec/ReedSolomon.h"
#include "velmora-codec/Symbols.h"

namespace velmora::decode {

namespace engine = velmora::engine;

std::variant<PayloadReport, std::string> decode_report(const Reading &reading) {
    auto unpacked = engine::symbols_to_bytes(reading);
    if (!unpacked) return unpacked.error().display();
    engine::UnpackedCodeword cw = unpacked.value();
    const std::size_t f = cw.erasures.size();
    if (f > 7) return engine::CodecError::too_many_erasures(f, 7).display();
    auto nu = engine::rs_decode(cw.codeword, cw.erasures);
    if (!nu) return nu.error().display();
    engine::PayloadBytes bytes{};
    std::copy(cw.codeword.begin(), cw.codeword.begin() + engine::PAYLOAD_BYTES, bytes.begin());
    auto payload = engine::MarkPayload::parse(bytes);
    if (!payload) return payload.error().display();
    const std::size_t v = nu.value();
    // The decoder's count less the erasures gives the errors: v = 5 with f = 3 reports 2. The test
    // keeps the unsigned difference from wrapping when v is below f.
    return PayloadReport{payload.value(), std::uint16_t(f), std::uint16_t(v >= f ? v - f : 0)};
}

PassOutcome recover_payload(const Reading &reading, const StageList &stages) {
    std::uint16_t absent = 0;
    for (const auto &s : reading) absent += !s.has_value();
    StageList list = stages;
    auto report = decode_report(reading);
    if (auto *text = std::get_if<std::string>(&report)) {
        list.push_back({0, 5});
        return PassFailed{std::move(list), *text, 5};
    }
    const PayloadReport &r = std::get<PayloadReport>(report);
    // An error weighs as much as two erasures. The cap at 7 keeps the confidence at 125 or more: 2
    // erasures and 1 error weigh 4 and give 500.
    const std::uint16_t weight = std::uint16_t(std::min<unsigned>(unsigned(r.erasures) + 2u * r.errors, 7u));
    list.push_back({std::uint16_t(1000 - 125 * weight), 5});
    list.push_back({1000, 6});
    return PassDecoded{std::move(list), r.payload, absent};
}

PassOutcome recover_readings(const PipelineOutput &out) {
    PassOutcome primary = recover_payload(out.primary, out.stages);
    if (std::holds_alternative<PassDecoded>(primary)) return primary;
    if (out.second) {
        PassOutcome o = recover_payload(*out.second, out.stages);
        if (std::holds_alternative<PassDecoded>(o)) return o;
    }
    for (const Reading &r : out.further) {
        PassOutcome o = recover_payload(r, out.stages);
        if (std::holds_alternative<PassDecoded>(o)) return o;
    }
    return primary;
}

PassOutcome decode_pass(const PackedImage &image, const DecodeOptions &options) {
    PipelineResult run = run_pipeline(image, options);
    if (auto *fail = std::get_if<PipelineFailure>(&run)) return *fail;
    return recover_readings(std::get<PipelineOutput>(run));
}

} // namespace velmora::decode

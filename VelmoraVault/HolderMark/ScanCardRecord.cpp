/*
 * Turns the engine's card JSON into a ScanCardRecord or throws Malformed, so a caller never
 * receives a partly filled card. The checks go from coarse to fine: size, syntax, presence of the
 * required keys, then the type of each value. Path texts are copied as they stand, without being
 * read as points.
 */
#include "VelmoraVault/HolderMark/ScanCardRecord.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmora {

namespace {

// A card is a few kilobytes; anything far larger is not one.
constexpr std::size_t maximumWireBytes = 4 * 1024 * 1024;

std::vector<std::string> texts(const nlohmann::json& value)
{
    if (!value.is_array()) {
        throw ScanCardRecord::Malformed();
    }
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const nlohmann::json& item : value) {
        if (!item.is_string()) {
            throw ScanCardRecord::Malformed();
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace

ScanCardRecord ScanCardRecord::fromWire(std::string_view json)
{
    if (json.size() > maximumWireBytes) {
        throw Malformed();
    }
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception&) {
        throw Malformed();
    }
    if (!j.is_object()) {
        throw Malformed();
    }
    // Must come before the j[key] reads below: on a non-const nlohmann object, operator[] inserts
    // a null for an absent key instead of failing.
    for (const char* key : {"trace_path", "anchor_paths", "corner_paths", "check_paths", "view_box"}) {
        if (!j.contains(key)) {
            throw Malformed();
        }
    }
    if (!j["trace_path"].is_string() || !j["view_box"].is_array()) {
        throw Malformed();
    }
    ScanCardRecord card;
    card.tracePath = j["trace_path"].get<std::string>();
    card.anchorPaths = texts(j["anchor_paths"]);
    card.cornerPaths = texts(j["corner_paths"]);
    card.checkPaths = texts(j["check_paths"]);
    for (const nlohmann::json& v : j["view_box"]) {
        if (!v.is_number_integer()) {
            throw Malformed();
        }
        // An unsigned value counts as an integer too, so 9223372036854775808 would pass the test
        // above and turn negative in get; 9223372036854775807 still fits.
        if (v.is_number_unsigned()
            && v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw Malformed();
        }
        card.viewBox.push_back(v.get<std::int64_t>());
    }
    return card;
}

} // namespace velmora

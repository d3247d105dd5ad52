/*
 * Turns the bytes of EF.CardAccess into a list of PACE offers and picks the one to run.
 * read_card_access walks the elements of the outer wrapper and hands each non-empty SEQUENCE to
 * pace_info, which gives back a record or nothing. choose then drops the offers to which
 * unusable_reason has an objection and ranks the rest by preference. Nothing is kept between
 * calls.
 */
#include "mrtd-core/CardAccess.h"

#include "mrtd-core/DomainGroup.h"
#include "mrtd-core/Tlv.h"

#include <algorithm>
#include <tuple>

namespace mrtd {

namespace {

constexpr std::uint16_t TAG_SET = 0x31;
constexpr std::uint16_t TAG_SEQUENCE = 0x30;
constexpr std::uint16_t TAG_OID = 0x06;
constexpr std::uint16_t TAG_INTEGER = 0x02;

// A one-byte INTEGER, the only form versions and parameter ids take here.
std::optional<std::uint8_t> small_integer(const Tlv& t)
{
    if (t.tag != TAG_INTEGER || t.value.size() != 1) {
        return std::nullopt;
    }
    return t.value[0];
}

// A SecurityInfo SEQUENCE read as a PACEInfo, or nothing when it is not one
// (or is malformed inside: such records are skipped, never errors).
std::optional<PaceInfo> pace_info(ByteView sequence)
{
    auto first = read_tlv(sequence);
    // The size test also guards the copy into info.oid further down, which takes the value's full
    // length and has no bound of its own.
    if (!first || first.value().tlv.tag != TAG_OID || first.value().tlv.value.size() != PROTOCOL_OID_BYTES) {
        return std::nullopt;
    }
    const auto protocol = parse_protocol_oid(first.value().tlv.value);
    if (!protocol) {
        return std::nullopt;
    }
    auto second = read_tlv(first.value().rest);
    if (!second) {
        return std::nullopt;
    }
    const auto version = small_integer(second.value().tlv);
    if (!version) {
        return std::nullopt;
    }
    PaceInfo info;
    std::copy(first.value().tlv.value.begin(), first.value().tlv.value.end(), info.oid.begin());
    info.protocol = protocol.value();
    info.version = *version;
    // A third element that is missing, unreadable or not a one-byte INTEGER leaves parameter_id
    // empty. The record is still listed, and unusable_reason turns it down later.
    if (!second.value().rest.empty()) {
        if (auto third = read_tlv(second.value().rest)) {
            info.parameter_id = small_integer(third.value().tlv);
        }
    }
    return info;
}

// Used only to word a refusal, after standard_group has turned the id down. Null means there is no
// name for it here.
const char* parameter_name(std::uint8_t id)
{
    switch (id) {
    case 1: return "2048-bit MODP group with 224-bit prime-order subgroup";
    case 2: return "2048-bit MODP group with 256-bit prime-order subgroup";
    case 8: return "NIST P-192";
    case 9: return "brainpoolP192r1";
    case 10: return "NIST P-224";
    case 11: return "brainpoolP224r1";
    case 14: return "brainpoolP320r1";
    case 17: return "brainpoolP512r1";
    case 18: return "NIST P-521";
    default: return nullptr;
    }
}

// The ordering key of `choose`; the parameter id plays no part.
std::tuple<int, int, int> preference(const PaceInfo& info)
{
    // Tuples compare from left to right, so agreement outranks mapping and mapping outranks
    // cipher. Elliptic curve, generic, AES-128 gives {2, 2, 1} and beats Diffie-Hellman, generic,
    // AES-256 with {1, 2, 3}.
    const int agreement = info.protocol.key_agreement == KeyAgreement::Ecdh ? 2 : 1;
    int mapping = 0;
    switch (info.protocol.mapping) {
    case Mapping::Generic: mapping = 2; break;
    case Mapping::ChipAuthentication: mapping = 1; break;
    case Mapping::Integrated: mapping = 0; break;
    }
    return {agreement, mapping, static_cast<int>(info.protocol.cipher)};
}

} // namespace

MrtdResult<std::vector<PaceInfo>> read_card_access(ByteView file)
{
    const auto outer = read_tlv(file);
    if (!outer) {
        return outer.error();
    }
    const std::uint16_t tag = outer.value().tlv.tag;
    if (tag != TAG_SET && tag != TAG_SEQUENCE) {
        return MrtdError::malformed_tlv("EF.CardAccess is not a SET");
    }
    std::vector<PaceInfo> infos;
    ByteView rest = outer.value().tlv.value;
    while (!rest.empty()) {
        const auto element = read_tlv(rest);
        if (!element) {
            return element.error();
        }
        // Move on before the skip below, or `continue` would read the same element forever.
        rest = element.value().rest;
        const Tlv& t = element.value().tlv;
        if (t.tag != TAG_SEQUENCE || t.value.empty()) {
            continue;
        }
        if (auto info = pace_info(t.value)) {
            infos.push_back(*info);
        }
    }
    return infos;
}

std::optional<std::string> unusable_reason(const PaceInfo& info)
{
    // The first objection found is the one reported. The parameter id is read only after the test
    // that it is present.
    if (info.version != 2) {
        return "the chip offered PACE version " + std::to_string(info.version) + ", and only version 2 is specified";
    }
    if (info.protocol.mapping == Mapping::Integrated) {
        return std::string("the integrated mapping is not implemented");
    }
    if (!info.parameter_id) {
        return std::string("the chip supplies its own domain parameters rather than naming standard ones, and "
                           "unverified parameters leak the password");
    }
    const std::uint8_t id = *info.parameter_id;
    if (standard_group(id).ok()) {
        return std::nullopt;
    }
    if (const char* name = parameter_name(id)) {
        return std::string(name) + " is not implemented";
    }
    return "domain parameter set " + std::to_string(id) + " is not one the standard defines";
}

bool is_usable(const PaceInfo& info) { return !unusable_reason(info).has_value(); }

std::optional<PaceInfo> choose(const std::vector<PaceInfo>& infos)
{
    std::optional<PaceInfo> best;
    for (const PaceInfo& info : infos) {
        // With >= a later equal offer replaces the earlier one. Two offers that differ only in
        // parameter id have equal keys, so the second is kept.
        if (is_usable(info) && (!best || preference(info) >= preference(*best))) {
            best = info;
        }
    }
    return best;
}

} // namespace mrtd

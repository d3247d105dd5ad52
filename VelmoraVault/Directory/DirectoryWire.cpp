/*
 * Turns the directory's parsed JSON answers into rosters, device keys and mark keys, checking
 * shape and encoding but verifying no signature. The readers that return an optional give no value
 * when a required field is missing or malformed. The list readers build on them: rosterChain
 * throws at the first roster that fails, while deviceKeys leaves the failed record out. Byte
 * fields go through base64URLDecodedLenient, and no state is kept between calls.
 */
#include "VelmoraVault/Directory/DirectoryWire.h"

#include "VelmoraVault/Directory/AnswerFields.h"
#include "VelmoraVault/Directory/MarkKeys.h"
#include "VelmoraVault/Roster/SignatureEncoding.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/TimeText.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

using AnswerFields::member;
using AnswerFields::text;
using AnswerFields::time;

std::optional<Bytes> bytes(const nlohmann::json& object, const char* key)
{
    const auto value = text(object, key);
    if (!value) return std::nullopt;
    return base64URLDecodedLenient(*value);
}

// All five fields are required. One entry that fails makes signedRoster refuse the whole roster,
// so a device is never silently dropped from a signed list.
std::optional<RosterEntry> entry(const nlohmann::json& object)
{
    if (!object.is_object()) return std::nullopt;
    const auto idText = text(object, "id");
    const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    const auto kindText = text(object, "kind");
    const auto kind = kindText ? RosterEntry::Kind::make(*kindText) : std::nullopt;
    const auto publicKey = bytes(object, "public_key");
    const auto label = text(object, "label");
    const auto addedAt = time(object, "added_at");
    if (!id || !kind || !publicKey || !label || !addedAt) return std::nullopt;
    return RosterEntry::exactly(*id, *kind, *publicKey, *label, *addedAt);
}

} // namespace

std::optional<Bytes> base64URLDecodedLenient(std::string_view text)
{
    // The shared lenient decoder also skips white space and stray "=";
    // directory byte strings allow neither, so those are refused first.
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view data = text.substr(0, text.size() - padding);
    for (char c : data) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '+' || c == '/';
        if (!ok) return std::nullopt;
    }
    // Four characters carry three bytes, and a remainder of 2 or 3 carries one or two more. A
    // single leftover character holds only 6 bits, too few for a byte.
    if (data.size() % 4 == 1) return std::nullopt;
    // Padding may at most fill the last group of four: 6 data characters allow (4 - 2) % 4 = 2, 7
    // allow 1, and 8 allow 0, because the outer % 4 turns 4 into 0.
    if (padding > (4 - data.size() % 4) % 4) return std::nullopt;
    return base64URLDecodeLenient(data);
}

std::optional<SignedRoster> DirectoryWire::signedRoster(const nlohmann::json& object)
{
    const auto* roster = member(object, "roster");
    if (!roster || !roster->is_object()) return std::nullopt;
    const auto* version = member(*roster, "version");
    if (!version || !version->is_number_integer()) return std::nullopt;
    // is_number_integer also accepts unsigned values, which can exceed what version holds. Without
    // this check 9223372036854775808 would turn negative in the get<std::int64_t> below.
    if (version->is_number_unsigned() && version->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    const auto locator = text(*roster, "locator");
    const auto rootPublicKey = bytes(*roster, "root_public_key");
    const auto signedAt = time(*roster, "signed_at");
    const auto* entries = member(*roster, "entries");
    if (!locator || !rootPublicKey || !signedAt || !entries || !entries->is_array()) return std::nullopt;
    // These two sit beside "roster" in the outer object, not inside it. The signature keeps the
    // form it arrived in; only signedDeviceKey converts to DER.
    const auto signature = bytes(object, "signature");
    const auto signedBy = bytes(object, "signed_by");
    if (!signature || !signedBy) return std::nullopt;

    std::vector<RosterEntry> list;
    for (const auto& item : *entries) {
        auto read = entry(item);
        if (!read) return std::nullopt;
        list.push_back(std::move(*read));
    }

    std::optional<Bytes> previousHash;
    // An absent member and "-" both leave previousHash without a value. Other text has to decode,
    // so a damaged link refuses the roster instead of passing as no link.
    if (const auto previous = text(*roster, "previous_hash"); previous && *previous != "-") {
        previousHash = base64URLDecodedLenient(*previous);
        if (!previousHash) return std::nullopt;
    }

    Roster value;
    value.version = version->get<std::int64_t>();
    value.locator = *locator;
    value.rootPublicKey = *rootPublicKey;
    value.entries = std::move(list);
    value.previousHash = std::move(previousHash);
    value.signedAt = *signedAt;
    return SignedRoster{std::move(value), *signature, *signedBy};
}

std::vector<SignedRoster> DirectoryWire::rosterChain(const nlohmann::json& value)
{
    if (!value.is_object()) throw MarkKeys::Failure::unreadable("not an object");
    const auto* chain = member(value, "chain");
    if (!chain) throw MarkKeys::Failure::unreadable("no chain");
    if (!chain->is_array()) throw MarkKeys::Failure::unreadable("chain is not a list");
    // The shapes are checked in a pass of their own, so a list of one unreadable object followed
    // by a number fails with "chain is not a list", not "roster 1".
    for (const auto& item : *chain)
        if (!item.is_object()) throw MarkKeys::Failure::unreadable("chain is not a list");
    std::vector<SignedRoster> out;
    std::size_t position = 0;
    for (const auto& item : *chain) {
        ++position;
        auto read = signedRoster(item);
        if (!read) throw MarkKeys::Failure::unreadable("roster " + std::to_string(position));
        out.push_back(std::move(*read));
    }
    return out;
}

std::optional<Bytes> DirectoryWire::markPublicKey(const nlohmann::json& value)
{
    const auto* mark = member(value, "mark");
    if (!mark || !mark->is_object()) return std::nullopt;
    return bytes(*mark, "public_key");
}

Bytes DirectoryWire::requiredMarkPublicKey(const nlohmann::json& value)
{
    auto key = markPublicKey(value);
    if (!key) throw MarkKeys::Failure::unreadable("no mark key");
    return std::move(*key);
}

std::optional<SignedDeviceKey> DirectoryWire::signedDeviceKey(const nlohmann::json& object)
{
    if (!object.is_object()) return std::nullopt;
    const auto idText = text(object, "entry_id");
    const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    const auto signingKey = bytes(object, "signing_key");
    const auto wrappingKey = bytes(object, "wrapping_key");
    const auto publishedAt = time(object, "published_at");
    auto signature = bytes(object, "signature");
    if (!id || !signingKey || !wrappingKey || !publishedAt || !signature) return std::nullopt;
    // A signature of any other length is kept as it came. If the conversion gives nothing, the raw
    // bytes stay and the record is still returned.
    if (signature->size() == kRawSignatureBytes) {
        if (auto der = ecdsaDERFromRaw(*signature)) signature = std::move(der);
    }
    return SignedDeviceKey{DeviceKey{*id, *signingKey, *wrappingKey, *publishedAt}, std::move(*signature)};
}

std::vector<SignedDeviceKey> DirectoryWire::deviceKeys(const nlohmann::json& value)
{
    const auto* keys = member(value, "keys");
    if (!keys || !keys->is_array()) throw MarkKeys::Failure::unreadable("no keys");
    for (const auto& item : *keys)
        if (!item.is_object()) throw MarkKeys::Failure::unreadable("no keys");
    std::vector<SignedDeviceKey> out;
    for (const auto& item : *keys)
        if (auto read = signedDeviceKey(item)) out.push_back(std::move(*read));
    return out;
}

} // namespace velmora

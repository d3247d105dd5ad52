/*
 * Carries signed items grants and device keys between their C++ structs and JSON. Two JSON forms
 * meet here: the keyed one, with names such as "byEntry" and padded base64, and the directory's
 * own, with names such as "by_entry" and base64url. A read starts in deviceKeyRows, which fetches
 * a mark's keys and hands each row to DeviceKeyRow::fromJSONObject; deviceKeys then keeps just the
 * signed key of each row. Sending a grant goes through itemsGrant. Signatures are decoded here but
 * not checked, so a row that reads is well formed and nothing more.
 */
#include "VelmoraVault/Directory/ItemsGrant.h"

#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Directory/DirectoryWire.h"
#include "VelmoraVault/Forms/SigningBytes.h"
#include "VelmoraVault/Roster/JSONValue.h"
#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/JsonReader.h"
#include "VelmoraVault/Support/TimeText.h"

#include "VelmoraVault/Support/Unicode.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// A missing key, a value of another type and a non-object all give none, so callers have one kind
// of failure to handle.
std::optional<std::string> text(const nlohmann::json& object, const char* key)
{
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Takes exactly `count` ASCII digits; a sign or a space fails. The length is tested before a
// character is read, so `at` may lie past the end of the text. After a failure `value` may hold
// part of a number and must not be used.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<std::int64_t> parseInternetDateTimeMillis(std::string_view t)
{
    int year, month, day, hour, minute, second;
    // The shortest text that can pass has 22 characters, as "2024-05-01T12:00:00.5Z" does. Testing
    // the length first keeps the fixed positions up to t[19] within the text.
    if (t.size() < 22 || !digits(t, 0, 4, year) || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
        !digits(t, 8, 2, day) || t[10] != 'T' || !digits(t, 11, 2, hour) || t[13] != ':' ||
        !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second) || t[19] != '.')
        return std::nullopt;
    std::size_t i = 20;
    std::int64_t millis = 0;
    std::size_t fraction = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        // Digits after the third are dropped, not rounded, but still counted. So ".1239" gives
        // 123, while ".5" leaves 5 with a count of 1 and is scaled twice below to 500.
        if (fraction < 3) millis = millis * 10 + (t[i] - '0');
        ++fraction;
        ++i;
    }
    if (fraction == 0) return std::nullopt;
    for (std::size_t k = fraction; k < 3; ++k) millis *= 10;
    int offsetMinutes = 0;
    if (i < t.size() && t[i] == 'Z') {
        ++i;
    } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        int oh, om;
        // `i` stands on the sign here. The bounds test must come before t[i + 3] is read, since
        // the text may end right after the hour digits.
        if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om) || oh > 23 ||
            om > 59)
            return std::nullopt;
        // The offset is subtracted further down to reach UTC: 12:00 at "+02:00" gives 120 minutes
        // and becomes 10:00, and at "-02:00" it becomes 14:00.
        offsetMinutes = (t[i] == '-' ? -1 : 1) * (oh * 60 + om);
        i += 6;
    } else {
        return std::nullopt;
    }
    // Text left over after the offset refuses the whole value.
    if (i != t.size()) return std::nullopt;
    // February is given 29 days here and the leap-year test below narrows it. The month must be
    // checked before it is used as an index, which the order of the conditions ensures. A leap
    // second, written as 60, is refused.
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap) return std::nullopt;
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60;
    return seconds * 1000 + millis;
}

// The id is lower-cased so that its spelling does not change the signed bytes. itemsGrant
// lower-cases the id it sends in the same way, and the two must stay in step.
Bytes ItemsGrantFields::canonicalBytes() const
{
    return Canonical::itemsGrantBytes(audience, locator, asciiLowercased(entryID), entryPublicKey, at);
}

nlohmann::json ItemsGrantFields::toJSON() const
{
    return {{"audience", audience}, {"locator", locator}, {"entryID", entryID}, {"entryPublicKey", entryPublicKey},
            {"at", at}};
}

std::optional<ItemsGrantFields> ItemsGrantFields::fromJSON(const nlohmann::json& json)
{
    auto a = text(json, "audience"), l = text(json, "locator"), e = text(json, "entryID"),
         k = text(json, "entryPublicKey"), t = text(json, "at");
    if (!a || !l || !e || !k || !t) return std::nullopt;
    return ItemsGrantFields{*a, *l, *e, *k, *t};
}

nlohmann::json ItemsGrant::toJSON() const
{
    return {{"fields", fields.toJSON()}, {"byEntry", byEntry}, {"signature", base64String(signature)}};
}

// All three members are required, and a signature that is not base64 refuses the grant as a whole.
std::optional<ItemsGrant> ItemsGrant::fromJSON(const nlohmann::json& json)
{
    if (!json.is_object() || !json.contains("fields")) return std::nullopt;
    auto fields = ItemsGrantFields::fromJSON(json.at("fields"));
    auto by = text(json, "byEntry");
    auto signatureText = text(json, "signature");
    if (!fields || !by || !signatureText) return std::nullopt;
    auto signature = base64Decode(*signatureText);
    if (!signature) return std::nullopt;
    return ItemsGrant{std::move(*fields), std::move(*by), std::move(*signature)};
}

std::optional<DeviceKeyRow> DeviceKeyRow::fromJSONObject(const nlohmann::json& object, std::string_view locator)
{
    const auto idText = text(object, "entry_id");
    const auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    if (!id) return std::nullopt;
    const auto signingText = text(object, "signing_key");
    const auto wrappingText = text(object, "wrapping_key");
    const auto signingKey = signingText ? base64URLDecodedLenient(*signingText) : std::nullopt;
    const auto wrappingKey = wrappingText ? base64URLDecodedLenient(*wrappingText) : std::nullopt;
    if (!signingKey || !wrappingKey) return std::nullopt;
    const auto publishedText = text(object, "published_at");
    if (!publishedText) return std::nullopt;
    // The strict time form is tried first; the wider one, with any number of fraction digits and
    // an offset, is only the fallback. Both give milliseconds since 1970.
    auto published = parseTimeMillis(*publishedText);
    if (!published) published = parseInternetDateTimeMillis(*publishedText);
    if (!published) return std::nullopt;
    const auto signatureText = text(object, "signature");
    const auto signature = signatureText ? base64URLDecodedLenient(*signatureText) : std::nullopt;
    if (!signature) return std::nullopt;

    DeviceKeyRow row{SignedDeviceKey{DeviceKey{*id, *signingKey, *wrappingKey, Date::fromMillis(*published)},
                                     *signature},
                     text(object, "kind"), std::nullopt};

    // From here on nothing refuses the row: a grant that is missing or does not read leaves
    // itemsGrant empty and the device key still counts.
    if (const auto found = object.find("items_grant"); found != object.end() && found->is_object()) {
        const auto& g = *found;
        const auto by = text(g, "by_entry");
        const auto at = text(g, "at");
        const auto sig = text(g, "signature");
        const auto sigBytes = sig ? base64URLDecodeStrict(*sig) : std::nullopt;
        if (by && at && sigBytes) {
            // The entry id and the key come from the row itself and the locator from the caller,
            // not from the grant object. A signature made for another device or mark therefore
            // does not match the canonical bytes built from these fields. A missing audience
            // becomes an empty text.
            ItemsGrantFields fields{text(g, "audience").value_or(""), std::string(locator), id->lowerText(),
                                    base64URLString(*signingKey), *at};
            row.itemsGrant = ItemsGrant{std::move(fields), *by, *sigBytes};
        }
    }
    return row;
}

std::vector<DeviceKeyRow> DirectoryClient::deviceKeyRows(const std::string& locator, std::stop_token stop) const
{
    const std::string path = "api/marks/" + segment(locator) + "/device-keys";
    const Bytes body = get(path, {}, {}, stop);
    // A body that is not JSON fails with the reader's own error.
    const auto answer = JsonReader::parse(body);
    if (!answer.is_object()) throw Failure::malformed(path);
    std::vector<DeviceKeyRow> rows;
    // An object without a "keys" array counts as a mark with no keys, and rows that do not read
    // are skipped. An empty result therefore does not prove that the directory holds no rows.
    const auto keys = answer.find("keys");
    if (keys == answer.end() || !keys->is_array()) return rows;
    for (const auto& item : *keys) {
        if (!item.is_object()) continue;
        if (auto row = DeviceKeyRow::fromJSONObject(item, locator)) rows.push_back(std::move(*row));
    }
    return rows;
}

std::vector<SignedDeviceKey> DirectoryClient::deviceKeys(const std::string& locator, std::stop_token stop) const
{
    std::vector<SignedDeviceKey> out;
    for (auto& row : deviceKeyRows(locator, stop)) out.push_back(std::move(row.key));
    return out;
}

// Sends the grant in the directory's form, with "entry_id" and a base64url signature where toJSON
// writes "entryID" and padded base64. The signature is passed in ready made, so the fields must be
// the ones it was made over.
void DirectoryClient::itemsGrant(const ItemsGrantFields& grant, const Bytes& signature, std::stop_token stop) const
{
    const nlohmann::json body = {
        {"grant",
         {{"audience", grant.audience},
          {"locator", grant.locator},
          {"entry_id", asciiLowercased(grant.entryID)},
          {"entry_public_key", grant.entryPublicKey},
          {"at", grant.at}}},
        {"signature", base64URLString(signature)},
    };
    post("api/marks/" + segment(grant.locator) + "/items-grants", body, {}, stop);
}

} // namespace velmora

/*
 * Turns the directory's JSON answer into a NoticeRead, or into none when a part has the wrong
 * shape. Only shapes are checked here; whether the signature, the times and the chain hold is for
 * the verifier to decide.
 */
#include "VelmoraVault/Push/NoticeRead.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// Required: a text. Optional: absent, null or a text. Anything else fails.
bool readText(const nlohmann::json& j, const char* key, std::optional<std::string>& out, bool required)
{
    const auto found = j.find(key);
    // A missing key and a null are treated alike, and out stays unset. An empty text still counts
    // as present.
    if (found == j.end() || found->is_null()) return !required;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
}

} // namespace

std::optional<NoticeRead> NoticeRead::fromJSON(const nlohmann::json& j)
{
    if (!j.is_object()) return std::nullopt;
    NoticeRead read;
    std::optional<std::string> kind, state;
    // Read through optionals because readText fills one; once both required reads succeed, the two
    // dereferences below have a value.
    if (!readText(j, "kind", kind, true) || !readText(j, "state", state, true)) return std::nullopt;
    read.kind = *kind;
    read.state = *state;
    if (!readText(j, "at", read.at, false) || !readText(j, "asker_locator", read.askerLocator, false)
        || !readText(j, "notice_signature", read.noticeSignature, false)
        || !readText(j, "signer_key", read.signerKey, false)
        || !readText(j, "document_code", read.documentCode, false)
        || !readText(j, "expires_at", read.expiresAt, false))
        return std::nullopt;
    if (const auto notice = j.find("notice"); notice != j.end() && !notice->is_null()) {
        if (!notice->is_object()) return std::nullopt;
        read.notice = AskNoticeFields::fromJSON(*notice);
        // A notice that is present but unreadable voids the whole read instead of passing as an
        // answer without a notice.
        if (!read.notice) return std::nullopt;
    }
    if (const auto chain = j.find("asker_chain"); chain != j.end() && !chain->is_null()) {
        // Any JSON value the reader can take is kept as it is; finding the list of versions inside
        // is left to the verifier.
        try {
            read.askerChain = JSONValue::from(*chain);
        } catch (const JSONValue::ParseError&) {
            return std::nullopt;
        }
    }
    return read;
}

} // namespace velmora

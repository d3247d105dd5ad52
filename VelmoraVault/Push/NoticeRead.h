#pragma once

#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/JSONValue.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace velmora {

// The directory's answer when a notice is read with the notice key: what the
// notice is about and, for an ask, the ask notice as its asker signed it.
struct NoticeRead {
    std::string kind;
    std::optional<std::string> at{};
    // "needs_you" while the matter waits for this person.
    std::string state;
    std::optional<std::string> askerLocator{};        // "asker_locator"
    std::optional<AskNoticeFields> notice{};          // "notice"
    std::optional<std::string> noticeSignature{};     // "notice_signature"
    std::optional<std::string> signerKey{};           // "signer_key"
    std::optional<JSONValue> askerChain{};            // "asker_chain"
    std::optional<std::string> documentCode{};        // "document_code"
    std::optional<std::string> expiresAt{};           // "expires_at"

    // None when a required key is missing or any key holds the wrong JSON
    // type; a null counts as absent for the optional keys. An asker chain
    // nested deeper than the generic reader allows is unreadable too.
    static std::optional<NoticeRead> fromJSON(const nlohmann::json& j);

    friend bool operator==(const NoticeRead&, const NoticeRead&) = default;
};

} // namespace velmora

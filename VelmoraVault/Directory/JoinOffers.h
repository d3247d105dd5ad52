#pragma once

// The directory's join-offer endpoints: what a joining device posts, and the
// answers both devices read while they follow an offer.

#include "VelmoraVault/Directory/DeviceKey.h"
#include "VelmoraVault/Directory/DeviceListEndpoints.h"
#include "VelmoraVault/Directory/DirectoryClient.h"
#include "VelmoraVault/Forms/WireRecords.h"
#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What a joining device posts: its signed offer, its device-key publication
// and its signed device statement.
struct JoinBundle {
    JoinOfferFields offer;
    // By the key the offer names, over the offer's canonical bytes.
    Bytes signature;
    std::optional<std::string> deviceKeyPublishedAt;
    std::optional<Bytes> deviceKeySignature;
    DeviceStatementFields statement;
    Bytes statementSignature;
    std::optional<Bytes> attestation;

    // The post-offer body: "offer", "signature", "statement",
    // "statement_signature", "attestation" (or null) and "device_key" (an
    // object with "published_at" and "signature" when both are present, else
    // null). Byte strings as unpadded base64url.
    nlohmann::json wireBody() const;
    // The reverse; none at the first required part that does not read.
    static std::optional<JoinBundle> fromWire(const nlohmann::json& wire);

    // The keyed form: the member names as keys, optional members left out,
    // byte strings as padded standard base64.
    nlohmann::json keyedJSON() const;
    static std::optional<JoinBundle> fromKeyedJSON(const nlohmann::json& object);

    // The published device key: only for an offer with a wrapping key and
    // both publication parts, and only when every part reads.
    std::optional<SignedDeviceKey> deviceKey() const;

    // Throws Joining::Failure badSignature unless the offer and the statement
    // are signed by the offer's key, the statement names the offer's keys,
    // platform and presence, and the device key is published exactly when
    // the offer has a wrapping key, with a valid signature.
    void verify() const;

    friend bool operator==(const JoinBundle&, const JoinBundle&) = default;
};

// The JSON objects of the join records as the directory carries them: the
// ids lower-cased once more.
nlohmann::json joinOfferObject(const JoinOfferFields& offer);
nlohmann::json joinClaimObject(const JoinClaimFields& claim);
nlohmann::json joinAcceptObject(const JoinAcceptFields& accept);

// The answer to a posted offer.
struct PostedOffer {
    std::string pairingLocator;
    Date expiresAt;
    friend bool operator==(const PostedOffer&, const PostedOffer&) = default;
};

// A join offer as the admitting device fetches it by pairing code.
struct FetchedOffer {
    JoinOfferFields offer;
    Bytes signature;
    std::optional<Date> postedAt;
    Date expiresAt;
    // The server's verdict on the joining device's attestation; "none" when
    // it gives none.
    std::string appleCheck = "none";
    std::optional<std::string> appleFailure;
    std::optional<SignedStatement> statement;

    // The joining device's statement as device evidence, recorded when the
    // offer was posted; none without a statement.
    std::optional<DeviceEvidence> evidence() const;

    static std::optional<FetchedOffer> fromJSONObject(const nlohmann::json& object);
};

// The offer as the joining device follows it.
struct OfferStatus {
    struct Admitted {
        std::string locator;
        std::int64_t version = 0;
        std::string entryID;
    };

    // The server's word: "claimed", "admitted", "declined", "expired", ...
    std::string state;
    std::optional<Date> expiresAt;
    std::optional<JoinClaimFields> claim;
    std::optional<Bytes> claimSignature;
    std::optional<Admitted> admitted;

    static std::optional<OfferStatus> fromJSONObject(const nlohmann::json& object);
};

// The offer as the admitting device (the claimer) follows it. Reading never
// fails; what is missing stays absent.
struct ClaimerProgress {
    std::string state;
    std::optional<Bytes> nonce;
    std::optional<JoinAcceptFields> accept;
    std::optional<Bytes> acceptSignature;

    static ClaimerProgress fromJSONObject(const nlohmann::json& object);
};

} // namespace velmora

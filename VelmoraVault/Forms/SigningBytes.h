#pragma once

#include "VelmoraVault/Forms/Canonical.h"
#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Forms/DomainTags.h"
#include "VelmoraVault/Forms/WireRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One builder per signed statement. A builder fixes the statement's item
// order, which items are lower-cased, how integers, flags and absent values are
// written and how inner lists are sorted; signer and verifier call the same one.
// The builders never check the form of what they are given: a verifier that
// received a malformed field rebuilds different bytes and the signature fails.
// Times are texts made by the caller.
namespace velmora::Canonical {

// Statements made from the wire records.
Bytes admissionBytes(const AdmissionFields& fields);
Bytes joinOfferBytes(const JoinOfferFields& fields);
Bytes joinClaimBytes(const JoinClaimFields& fields);
Bytes joinAcceptBytes(const JoinAcceptFields& fields);
Bytes deviceStatementBytes(const DeviceStatementFields& fields);
Bytes askNoticeBytes(const AskNoticeFields& fields);
Bytes pushDeviceBytes(const PushDeviceFields& fields);
Bytes noticeKeyBytes(const NoticeKeyActFields& fields);

// Asks, answers and actions on them.
// "/request-to/v1" with the subject as item 2 when the subject locator is
// present and not empty, else "/request/v1" without it.
Bytes requestBytes(std::string_view requesterLocator, const std::optional<std::string>& subjectLocator,
                   std::string_view requesterName, std::string_view purpose, std::string_view signedAt,
                   const std::optional<std::string>& callbackURL, std::vector<ClaimRequest> claims);
Bytes attestationV1Bytes(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
                         std::vector<ClaimAnswer> answers);
// Checks every answer first, in key order; throws the PayFormError of the first
// answer that fails and builds nothing.
Bytes attestationV2Bytes(std::string_view bindingID, std::string_view locator, std::string_view signedAt,
                         std::vector<ClaimAnswer> answers);
Bytes revokeBytes(std::string_view bindingID, std::string_view locator, std::string_view signedAt);
Bytes declineBytes(std::string_view requestID, std::string_view locator, std::string_view signedAt);
Bytes reportBytes(std::string_view audience, std::string_view reporterLocator, std::string_view reportedLocator,
                  std::string_view reason, std::string_view requestID, const std::optional<std::string>& documentCode,
                  std::string_view at);
Bytes askBlockBytes(std::string_view audience, std::string_view locator, std::string_view askerLocator, bool blocked,
                    std::string_view at);
Bytes labelBytes(std::string_view locator, const std::optional<std::string>& label, std::string_view signedAt);

// Signed reads.
Bytes inboxReadBytes(std::string_view locator, std::int64_t unixSeconds);
Bytes requestsReadBytes(std::string_view locator, std::int64_t unixSeconds);
Bytes bindingsReadBytes(std::string_view locator, std::int64_t unixSeconds);
Bytes resultReadBytes(std::string_view requestID, std::string_view locator, std::int64_t unixSeconds);
Bytes signalsReadBytes(std::string_view text, std::int64_t number);
Bytes receiptsReadBytes(std::string_view text, std::int64_t number);
Bytes credentialsReadBytes(std::string_view text, std::int64_t number);
Bytes holdReadBytes(std::string_view audience, std::string_view locator, std::string_view at);
Bytes devicesReadBytes(std::string_view first, std::string_view second, std::string_view third);

// Devices, joining and items.
Bytes challengeRequestBytes(std::string_view audience, std::string_view publicKey, std::string_view at);
// SHA-256 (32 bytes) of the join-words list: claim locator, offer id
// lower-cased, offer signing key, claimer key, nonce as unpadded base64url.
Bytes joinWordsDigest(const JoinClaimFields& claim, const JoinOfferFields& offer, const Bytes& nonce);
Bytes joinDeclineBytes(const JoinOfferFields& offer, std::string_view at);
Bytes itemsGrantBytes(std::string_view audience, std::string_view locator, std::string_view entryID,
                      std::string_view entryPublicKey, std::string_view at);
Bytes pushOffBytes(std::string_view audience, std::string_view locator, std::string_view entryID,
                   std::string_view at);
Bytes passBytes(std::string_view first, std::string_view second, std::string_view third, std::string_view fourth,
                const std::optional<std::string>& fifth);
Bytes passRemoveBytes(std::string_view first, std::string_view second, std::string_view third,
                      std::string_view fourth);

// Escrow and processors.
Bytes escrowTaskBytes(std::string_view bindingID, std::string_view relyingLocator, std::string_view subjectLocator,
                      std::string_view processorLocator, std::string_view task, std::string_view basis,
                      const std::optional<std::string>& reason, std::string_view expiresAt,
                      std::string_view askedAt, std::vector<std::string> fields);
Bytes escrowGrantBytes(std::string_view grantID, std::string_view bindingID, std::string_view subjectLocator,
                       std::string_view processorLocator, std::string_view task, std::string_view sealedHash,
                       std::string_view expiresAt, std::string_view signedAt, std::vector<std::string> fields);
Bytes escrowRefuseBytes(std::string_view grantID, std::string_view locator, std::string_view signedAt,
                        const std::optional<std::string>& note);
Bytes escrowOpenBytes(std::string_view grantID, std::string_view processorLocator, std::int64_t unixSeconds);
Bytes escrowRevokeBytes(std::string_view grantID, std::string_view byLocator, std::string_view role,
                        std::string_view signedAt);
Bytes escrowOutcomeBytes(std::string_view grantID, std::string_view processorLocator, std::string_view sealedHash,
                         Outcome outcome, const std::optional<std::string>& validUntil, std::string_view signedAt,
                         std::vector<Finding> findings);
Bytes escrowPurgeBytes(std::string_view grantID, std::string_view processorLocator, std::string_view sealedHash,
                       std::int64_t openedCount, std::string_view purgedAt, std::string_view signedAt);
Bytes processorRegisterBytes(std::string_view locator, std::string_view name,
                             const std::optional<std::string>& jurisdiction, std::string_view signedAt,
                             std::vector<std::string> tasks);

// "bind_" and the piece after the first "_" of a request identifier (up to the
// next "_"); "bind_" alone when there is no "_".
std::string bindingID(std::string_view requestID);

// SHA-256 of bytes, or of a text's UTF-8, as 64 lower-case hex digits.
std::string sha256Hex(const Bytes& data);
std::string sha256HexOfString(std::string_view text);
// A digest as two-digit lower-case hex texts, in byte order.
std::vector<std::string> digestHexPairs(const Bytes& digest);

} // namespace velmora::Canonical

#pragma once

#include <array>
#include <string_view>

// The domain tags that head every canonical list. A tag names the statement
// and its version, so bytes signed for one kind of statement can never be
// taken for another.
namespace velmora::Canonical {

// The one fixed text that begins every slash-form tag.
inline constexpr std::string_view serviceNamespace = "velmora";

// Statements made from the wire records.
inline constexpr std::string_view admissionTag = "velmora/admission/v1";
inline constexpr std::string_view joinOfferTag = "velmora/join-offer/v1";
inline constexpr std::string_view joinClaimTag = "velmora/join-claim/v1";
inline constexpr std::string_view joinAcceptTag = "velmora/join-accept/v1";
inline constexpr std::string_view deviceStatementTag = "velmora/device-statement/v1";
inline constexpr std::string_view askNoticeTag = "velmora/ask-notice/v1";
inline constexpr std::string_view pushDeviceTag = "velmora/push-device/v1";
inline constexpr std::string_view noticeKeyTag = "velmora/notice-key/v1";

// Asks, answers and actions on them.
inline constexpr std::string_view requestTag = "velmora/request/v1";
inline constexpr std::string_view requestToTag = "velmora/request-to/v1";
inline constexpr std::string_view attestationV1Tag = "velmora/attestation/v1";
inline constexpr std::string_view attestationV2Tag = "velmora/attestation/v2";
inline constexpr std::string_view revokeTag = "velmora/revoke/v1";
inline constexpr std::string_view declineTag = "velmora/decline/v1";
inline constexpr std::string_view reportTag = "velmora/report/v1";
inline constexpr std::string_view askBlockTag = "velmora/ask-block/v1";
inline constexpr std::string_view labelTag = "velmora/label/v1";

// Signed reads.
inline constexpr std::string_view inboxReadTag = "velmora/inbox-read/v1";
inline constexpr std::string_view requestsReadTag = "velmora/requests-read/v1";
inline constexpr std::string_view bindingsReadTag = "velmora/bindings-read/v1";
inline constexpr std::string_view resultReadTag = "velmora/result-read/v1";
inline constexpr std::string_view signalsReadTag = "velmora/signals-read/v1";
inline constexpr std::string_view receiptsReadTag = "velmora/receipts-read/v1";
inline constexpr std::string_view credentialsReadTag = "velmora/credentials-read/v1";
inline constexpr std::string_view holdReadTag = "velmora/hold-read/v1";
inline constexpr std::string_view devicesReadTag = "velmora/devices-read/v1";

// Devices, joining and items.
inline constexpr std::string_view challengeRequestTag = "velmora/challenge-request/v1";
inline constexpr std::string_view joinWordsTag = "velmora/join-words/v1";
inline constexpr std::string_view joinDeclineTag = "velmora/join-decline/v1";
inline constexpr std::string_view itemsGrantTag = "velmora/items-grant/v1";
inline constexpr std::string_view pushOffTag = "velmora/push-off/v1";
inline constexpr std::string_view passTag = "velmora/pass/v1";
inline constexpr std::string_view passRemoveTag = "velmora/pass-remove/v1";

// Escrow and processors; the last three are dotted words by design.
inline constexpr std::string_view escrowTaskTag = "velmora/escrow-task/v1";
inline constexpr std::string_view escrowGrantTag = "velmora/escrow-grant/v1";
inline constexpr std::string_view escrowRefuseTag = "velmora/escrow-refuse/v1";
inline constexpr std::string_view escrowOpenTag = "velmora/escrow-open/v1";
inline constexpr std::string_view escrowRevokeTag = "velmora/escrow-revoke/v1";
inline constexpr std::string_view escrowOutcomeTag = "velmora.escrow.outcome.v2";
inline constexpr std::string_view escrowPurgeTag = "velmora.escrow.purge.v1";
inline constexpr std::string_view processorRegisterTag = "velmora.processor.register.v1";

// Tags whose lists other modules assemble with the same writer.
inline constexpr std::string_view documentSignTag = "velmora/document-sign/v1";
inline constexpr std::string_view documentPublishTag = "velmora/document-publish/v1";
inline constexpr std::string_view documentUnpublishTag = "velmora/document-unpublish/v1";
inline constexpr std::string_view proximityTag = "velmora/proximity/v1";
inline constexpr std::string_view blobTag = "velmora/blob/v1";
inline constexpr std::string_view blobReadTag = "velmora/blob-read/v1";
inline constexpr std::string_view watchVerifiedAskTag = "velmora/watch-verified-ask/v1";
inline constexpr std::string_view appProofTag = "velmora/app-proof/v1";

// Used only as a hash prefix of the join-nonce commitment.
inline constexpr std::string_view joinNonceTag = "velmora/join-nonce/v1";

// The presence words a confirm answer may carry, in this order.
inline constexpr std::string_view biometryCurrentSet = "biometry_current_set";
inline constexpr std::array<std::string_view, 4> attestationPresenceWords = {"biometry_current_set", "user_presence",
                                                                             "watch_wrist", "none"};

} // namespace velmora::Canonical

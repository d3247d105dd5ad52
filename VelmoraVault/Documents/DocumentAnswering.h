#pragma once

#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Forms/Claims.h"

#include <optional>
#include <string_view>
#include <vector>

// Signed documents kept among the person's details: a record becomes one
// vault item so that it is sealed, synchronised and restored like every other
// detail, and the document question of an incoming ask ("did you sign the
// document with this code?") is answered from those items. Pure functions of
// their arguments; the items are opened by the caller.
namespace velmora {

struct VaultItem;

// The records among the items, newest signing time first; records with equal
// times keep their item order. A damaged item hides no other.
std::vector<SignedDocument> signedDocuments(const std::vector<VaultItem>& items);

namespace DocumentAnswering {

// The person's own newest record for a code (either case): records signed
// under another mark are never returned.
std::optional<SignedDocument> signedDocument(std::string_view code, std::string_view locator,
                                             const std::vector<VaultItem>& items);

// The same for the code inside a claim's key; none for any other key.
std::optional<SignedDocument> signedDocument(const Canonical::ClaimRequest& claim, std::string_view locator,
                                             const std::vector<VaultItem>& items);

// The answer to a document claim; none when the claim is not about a
// document and must be answered some other way. A predicate claim is answered
// with the own record's JSON text, or false when there is none; any other
// mode is unsupported. Never throws.
std::optional<Canonical::ClaimAnswer> answer(const Canonical::ClaimRequest& claim,
                                             const std::vector<VaultItem>& items, std::string_view locator);

// The claim's key and mode answered "no" (predicate false), self-asserted.
Canonical::ClaimAnswer blankAnswer(const Canonical::ClaimRequest& claim);

} // namespace DocumentAnswering

} // namespace velmora

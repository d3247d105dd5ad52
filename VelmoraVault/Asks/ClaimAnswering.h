#pragma once

#include "VelmoraVault/Forms/Claims.h"
#include "VelmoraVault/Support/Date.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Proposes an answer to each claim of an incoming ask from the person's
// items, before the person decides what to send: reads the claim key, finds
// the fields and items that bear on it, and rates how strong the evidence is
// that this device can stand behind. Pure functions of their inputs; nothing
// is stored or sent.
namespace velmora {

struct Field;
struct VaultItem;

namespace ClaimAnswering {

// A claim key read for answering.
struct Age {
    int minimum = 0;
    friend bool operator==(const Age&, const Age&) = default;
};
struct FieldClaim {
    std::string key;
    friend bool operator==(const FieldClaim&, const FieldClaim&) = default;
};
struct Holds {
    std::string kind;
    friend bool operator==(const Holds&, const Holds&) = default;
};
struct Current {
    std::string kind;
    friend bool operator==(const Current&, const Current&) = default;
};
using Claim = std::variant<Age, FieldClaim, Holds, Current>;

// Older spellings of keys, each read as its full form.
const std::map<std::string, std::string, std::less<>>& aliases();
// Kind names that stand for several item kinds ("photo_id").
const std::map<std::string, std::vector<std::string>, std::less<>>& kindGroups();

// The claim a key reads as (aliases first); none for document keys and every
// other form. Field and kind names are judged by Unicode properties, so they
// need not be ASCII.
std::optional<Claim> readClaim(std::string_view key);

// A field that can answer a field key, the item it belongs to and its tier
// there. Points into the items it was found in, which must outlive it.
struct Candidate {
    const Field* field = nullptr;
    const VaultItem* item = nullptr;
    Canonical::ClaimTier tier = Canonical::ClaimTier::selfAsserted;
};

// How strongly this device stands behind a field of an item: its own word,
// read off a document, or read from a chip whose signature was checked.
Canonical::ClaimTier tier(const Field& field, const VaultItem& item);

// The non-empty, non-attachment fields with exactly this key among the items
// that may answer claims, strongest first (ties keep item and field order).
std::vector<Candidate> candidates(std::string_view key, const std::vector<VaultItem>& items);

// The first candidate of a key that reads as a field claim; none for any
// other key or when there is none.
std::optional<Candidate> bestField(std::string_view key, const std::vector<VaultItem>& items);

// The proposed answer to one claim; `now` decides ages and expiries.
Canonical::ClaimAnswer answer(const Canonical::ClaimRequest& claim, const std::vector<VaultItem>& items, Date now);

} // namespace ClaimAnswering
} // namespace velmora

#pragma once

#include "VelmoraVault/Roster/Uuid.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class ItemStore;
struct MRZ;
struct PassportRead;

// Turns a chip read into the person's stored details: one item with a field
// per detail of the zone and the chip's security object as its signed
// credential, and, as a step of its own, the portrait as an attachment. Every
// field is chip-verified when passive authentication vouched for the chip and
// its signer belongs to the issuing state, self-captured otherwise.
struct PassportImport {
    // The item of a read; stores nothing. Dates are read against now.
    static VaultItem item(const PassportRead& read, const Uuid& id, const Clock& clock = SystemClock::shared());

    // Stores the portrait with the store and appends a field pointing to it;
    // nothing when the read has no portrait or its bytes are empty. Throws
    // what the store throws and then leaves the item as it was.
    static std::optional<AttachmentRef> attachPortrait(const PassportRead& read, VaultItem& item, ItemStore& store);

    static Provenance provenance(const PassiveAuthentication::Report& report, std::string_view issuingState,
                                 std::string_view documentType);

    // The fields of a zone, in their fixed order, with one provenance.
    static std::vector<Field> fields(const MRZ& mrz, const Provenance& provenance, Date reference);

    // A YYMMDD text as the start of that day in UTC, its century chosen
    // against the reference time's year; nothing when it does not read.
    static std::optional<Date> date(std::string_view yymmdd, bool expiry, Date reference);

    static ItemKind kind(std::string_view documentCode);
    static std::string title(std::string_view documentCode, std::string_view issuingState);
};

} // namespace velmora

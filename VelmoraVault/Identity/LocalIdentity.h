#pragma once

#include "VelmoraVault/Identity/IdentityRecord.h"
#include "VelmoraVault/Support/Bytes.h"

#include <optional>
#include <string>

namespace velmora {

// What this device holds of an identity, from its record, its identity key and
// the breadcrumb.
struct LocalIdentity {
    enum class Case {
        // An identity of the earlier single-key form, known by its locator.
        legacySingleKey,
        // A record and a usable identity key.
        ready,
        // A record but no identity key.
        cannotSign,
        // Nothing here, and no identity was ever saved here.
        none,
        // Nothing here, but the breadcrumb says an identity existed.
        restoredWithoutSecret,
        // An identity key without a record that matches nothing known.
        unrecognised,
    };

    Case kind = Case::none;
    // The locator of legacySingleKey.
    std::string locator;
    // The record of ready and cannotSign.
    std::optional<IdentityRecord> record;

    static LocalIdentity legacySingleKey(std::string locator) { return {Case::legacySingleKey, std::move(locator), {}}; }
    static LocalIdentity ready(IdentityRecord record) { return {Case::ready, {}, std::move(record)}; }
    static LocalIdentity cannotSign(IdentityRecord record) { return {Case::cannotSign, {}, std::move(record)}; }
    static LocalIdentity none() { return {Case::none, {}, {}}; }
    static LocalIdentity restoredWithoutSecret() { return {Case::restoredWithoutSecret, {}, {}}; }
    static LocalIdentity unrecognised() { return {Case::unrecognised, {}, {}}; }

    // In this order: a record gives ready (with a current public key) or
    // cannotSign; a current key without a record gives legacySingleKey when
    // it equals the legacy key byte for byte, `flag` is false and a legacy
    // locator is given, else unrecognised; with neither, the breadcrumb
    // decides between restoredWithoutSecret and none.
    static LocalIdentity classify(const std::optional<IdentityRecord>& record,
                                  const std::optional<Bytes>& currentPublicKey,
                                  const std::optional<Bytes>& legacyPublicKey, bool flag,
                                  const std::optional<std::string>& legacyLocator, bool breadcrumb);

    friend bool operator==(const LocalIdentity&, const LocalIdentity&) = default;
};

} // namespace velmora

#pragma once

#include "tests/support/chip/TestPKI.h"
#include "VelmoraVault/TravelDocs/MRZ.h"
#include "VelmoraVault/TravelDocs/PassportFile.h"
#include "VelmoraVault/TravelDocs/PassportImport.h"
#include "VelmoraVault/TravelDocs/X509Certificate.h"
#include "VelmoraVault/Vault/VaultItem.h"

#include <map>
#include <optional>
#include <string>

namespace velmora::escrowtest {

// A specimen passport of the test PKI's country: its zone expires on
// 2031-09-21 and names TEST CASE SPECIMEN.
inline const std::string kZone =
    "P<UTOSPECIMEN<<TEST<CASE<<<<<<<<<<<<<<<<<<<<X123456785UTO8502142F3109214A1B2C3<<<<<<<<74";

inline const Date kNow{1781524800}; // 2026-06-15T12:00:00Z

// A chip-read passport item whose credential carries EF.SOD and the given
// files (DG1 of the zone by default), checked at `now`.
inline VaultItem passportItem(const chip::TestState& pki, std::map<int, Bytes> files = {},
                              const std::string& zone = kZone, Uuid id = Uuid::random())
{
    if (files.empty()) files[1] = chip::dg1(zone);
    const MRZ mrz = ChipMRZ::fromDG1(files.count(1) ? files.at(1) : chip::dg1(zone)).mrz;
    const Provenance chip{Provenance::ChipVerified{"Test Document Signer UT", kNow, "P"}};
    SignedCredential credential;
    credential.format = SignedCredential::Format::icao9303;
    credential.raw = pki.sod(files);
    for (const auto& [number, bytes] : files) credential.files[number] = bytes;
    credential.issuerName = "Test Document Signer UT";
    credential.lastVerifiedAt = kNow;
    return VaultItem::make(id, ItemKind::passport, std::nullopt, std::string("UTO"), std::nullopt, std::nullopt,
                           PassportImport::fields(mrz, chip, kNow), credential, std::nullopt, kNow, kNow);
}

// The failure of type E that `f` throws, or none when it returns.
template <typename E, typename F>
std::optional<E> failureOf(F&& f)
{
    try {
        f();
    } catch (const E& failure) {
        return failure;
    }
    return std::nullopt;
}

inline X509Certificate certificate(const Bytes& der) { return *X509Certificate::fromDER(der); }

} // namespace velmora::escrowtest

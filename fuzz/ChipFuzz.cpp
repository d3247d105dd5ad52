// What a passport chip hands over: TLV and DER structures, the security
// object with its signature, DG1 (the machine-readable zone), DG2 (the
// portrait) and EF.COM; and the CSCA master lists read from files.
#include "fuzz/Harness.h"

#include "VelmoraVault/TravelDocs/CSCAMasterList.h"
#include "VelmoraVault/TravelDocs/DER.h"
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"
#include "VelmoraVault/TravelDocs/PassportFile.h"
#include "mrtd-core/CardAccess.h"
#include "mrtd-core/Tlv.h"

using namespace velmora;

VELMORA_FUZZ_HARNESS(chip_tlv)
{
    const Bytes bytes = fuzz::bytesOf(data, size);
    fuzz::valueOrError([&] {
        const auto [element, rest] = DER::read(bytes);
        (void)DER::oidText(element.value);
        (void)DER::unsignedBytes(element.value);
        (void)rest;
    });
    fuzz::valueOrError([&] { (void)DER::elements(bytes); });
    fuzz::valueOrError([&] { (void)DER::find("30", bytes); });
    fuzz::valueOrError([&] { (void)FileList::fromCOM(bytes); });
    // The chip engine's own readers answer with result values.
    const mrtd::ByteView view(bytes.data(), bytes.size());
    (void)mrtd::read_tlv(view);
    (void)mrtd::read_tlv_list(view);
    auto infos = mrtd::read_card_access(view);
    if (infos.ok())
        (void)mrtd::choose(infos.value());
}

VELMORA_FUZZ_HARNESS(chip_sod)
{
    const Bytes bytes = fuzz::bytesOf(data, size);
    fuzz::valueOrError([&] {
        const auto object = PassiveAuthentication::SecurityObject::parse(bytes);
        // The files hashed as the object lists them; no trust anchors, so the
        // verdict stops at the chain but every digest and signature is read.
        std::map<int, Bytes> files;
        for (const auto& [group, hash] : object.hashes)
            files[group] = hash;
        (void)PassiveAuthentication::verify(object, files, {}, Date{1'746'100'800});
    });
}

VELMORA_FUZZ_HARNESS(chip_dg1)
{
    fuzz::valueOrError([&] { (void)ChipMRZ::fromDG1(fuzz::bytesOf(data, size)); });
}

VELMORA_FUZZ_HARNESS(chip_dg2)
{
    fuzz::valueOrError([&] { (void)FaceImage::fromDG2(fuzz::bytesOf(data, size)); });
}

VELMORA_FUZZ_HARNESS(master_list)
{
    const Bytes bytes = fuzz::bytesOf(data, size);
    fuzz::valueOrError([&] { (void)CSCAMasterList::Envelope::parse(bytes); });
    fuzz::valueOrError([&] { (void)CSCAMasterList::certificates(bytes); });
    fuzz::valueOrError([&] { (void)CSCAMasterList::parse(bytes, {}, Date{1'746'100'800}); });
}

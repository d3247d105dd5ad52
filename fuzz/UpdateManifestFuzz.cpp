// Update manifests: every input is signed with a trusted key made for the
// process, so the reader behind the signature check sees it; the same bytes
// are also read as a signature file.
#include "fuzz/Harness.h"

#include "VelmoraVault/Update/UpdateManifest.h"
#include "tests/support/feed/FeedServer.h"

using namespace velmora;

VELMORA_FUZZ_HARNESS(update_manifest)
{
    static const testing::FeedKey key;
    const Bytes manifest = fuzz::bytesOf(data, size);
    const std::string text(fuzz::textOf(data, size));
    const std::string signature = key.signText(text);
    const std::vector<UpdateManifest::PublicKey> trusted = {key.publicKey()};
    for (const auto& last : {std::optional<std::string>(), std::optional<std::string>("2025-05-01T12:00:00Z")}) {
        const auto result = UpdateManifest::believe(manifest, Bytes(signature.begin(), signature.end()), trusted,
                                                    last, "1.3.0", "https://updates.velmora.example");
        if (const auto* believed = std::get_if<UpdateManifest::Believed>(&result))
            if (believed->nextKey)
                (void)UpdateManifest::publicKeys({*believed->nextKey});
    }
    (void)UpdateManifest::believe(Bytes{'{', '}'}, manifest, trusted, std::nullopt, "1.3.0",
                                  "http://127.0.0.1:8080");
}

// Signed-document records: the file a signer keeps and shares, read and then
// checked as a verifier would.
#include "fuzz/Harness.h"

#include "VelmoraVault/Documents/SignedDocument.h"
#include "VelmoraVault/Platform/P256.h"

using namespace velmora;

VELMORA_FUZZ_HARNESS(signed_document)
{
    // A device key for whatever entry the record names, so that the check
    // goes as far as reading the signature.
    static const Bytes deviceKey = *p256::subjectPublicKeyInfo(p256::PrivateKey::generate()->publicKeyX963());
    fuzz::valueOrError([&] {
        const SignedDocument document = SignedDocument::fromJSON(fuzz::bytesOf(data, size));
        (void)document.verify(document.locator, document.code, {{document.entry_id, deviceKey}});
        (void)document.fields();
        (void)SignedDocument::fromJSON(document.jsonData());
        (void)document.fileName();
    });
}

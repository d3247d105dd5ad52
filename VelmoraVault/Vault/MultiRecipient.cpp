/*
 * Seals one plaintext for several devices and opens it again. `seal` encrypts the text once under
 * a random content key and wraps that key separately for each recipient. `open` finds the envelope
 * whose recipient id matches the caller's public key and lets VaultCrypto unwrap and decrypt.
 * `reseal` chains the two to change the recipients, while `sealedJson` and `sealedFromJson`
 * convert the result to and from its stored form. No state is kept between calls.
 */
#include "VelmoraVault/Vault/MultiRecipient.h"

#include "VelmoraVault/Platform/P256.h"
#include "VelmoraVault/Support/Base64.h"
#include "VelmoraVault/Support/Sha256.h"
#include "VelmoraVault/Vault/VaultJson.h"

#include <nlohmann/json.hpp>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace velmora {

namespace {

std::string_view caseName(MultiRecipient::Failure::Case kind)
{
    switch (kind) {
    case MultiRecipient::Failure::Case::noRecipients: return "noRecipients";
    case MultiRecipient::Failure::Case::notARecipient: return "notARecipient";
    case MultiRecipient::Failure::Case::badRecipientKey: return "badRecipientKey";
    case MultiRecipient::Failure::Case::corrupt: return "corrupt";
    }
    return "unknown";
}

} // namespace

// The case name becomes the Error text; callers tell failures apart by `kind()`.
MultiRecipient::Failure::Failure(Case kind) : Error(std::string(caseName(kind))), m_case(kind) {}

bool MultiRecipient::Sealed::hasRecipient(const Bytes& publicKeyDER) const
{
    const std::string id = recipientID(publicKeyDER);
    for (const Envelope& envelope : envelopes) {
        if (envelope.recipient == id) {
            return true;
        }
    }
    return false;
}

Bytes MultiRecipient::Sealed::ciphertextDigest() const { return sha256(ciphertext); }

// The hash covers the DER bytes exactly as given, so the same key in another encoding would get
// another id. The 32-byte digest becomes 43 characters without padding.
std::string MultiRecipient::recipientID(const Bytes& publicKeyDER) { return base64URLString(sha256(publicKeyDER)); }

MultiRecipient::Sealed MultiRecipient::seal(const Bytes& plaintext, const std::vector<Bytes>& recipients,
                                            Date sealedAt)
{
    if (recipients.empty()) {
        throw Failure(Failure::Case::noRecipients);
    }
    Bytes contentKey(VaultCrypto::kKeyBytes);
    if (RAND_bytes(contentKey.data(), static_cast<int>(contentKey.size())) != 1) {
        throw VaultCrypto::Failure::underlying("The system random source failed.");
    }
    // Declared after `contentKey`, so it runs while the key still exists, on a normal return as
    // well as when a bad recipient or a failed wrap throws.
    struct Wipe {
        Bytes& key;
        ~Wipe() { OPENSSL_cleanse(key.data(), key.size()); }
    } wipe{contentKey};

    Sealed sealed;
    // The text is encrypted once however many recipients there are: 100 bytes of plaintext give
    // 128 bytes here, and another recipient adds only an envelope.
    sealed.ciphertext = VaultCrypto::sealCombined(contentKey, plaintext);
    sealed.sealedAt = sealedAt;
    sealed.envelopes.reserve(recipients.size());
    for (const Bytes& recipient : recipients) {
        const auto point = p256::publicPointFromDER(recipient);
        // One bad key abandons the whole seal, so a caller never gets a payload that silently
        // lacks a recipient. Duplicates are not merged: a key given twice gets two envelopes.
        if (!point) {
            throw Failure(Failure::Case::badRecipientKey);
        }
        sealed.envelopes.push_back(Envelope{recipientID(recipient), VaultCrypto::wrap(contentKey, *point)});
    }
    return sealed;
}

Bytes MultiRecipient::open(const Sealed& sealed, const Bytes& publicKeyDER, const VaultCrypto::PrivateKey& privateKey)
{
    const std::string id = recipientID(publicKeyDER);
    for (const Envelope& envelope : sealed.envelopes) {
        // The public key only selects the envelope; it is not compared with `privateKey` here. If
        // this envelope fails to open, the failure goes to the caller and later envelopes are not
        // tried.
        if (envelope.recipient == id) {
            return VaultCrypto::open(sealed.ciphertext, envelope.wrapped, privateKey);
        }
    }
    throw Failure(Failure::Case::notARecipient);
}

// Opening comes first, so a caller who is not a recipient gets notARecipient before anything is
// sealed. The new payload has a fresh content key, so a content key taken from the old envelopes
// does not open it.
MultiRecipient::Sealed MultiRecipient::reseal(const Sealed& sealed, const Bytes& publicKeyDER,
                                              const VaultCrypto::PrivateKey& privateKey,
                                              const std::vector<Bytes>& recipients, Date sealedAt)
{
    Bytes plaintext = open(sealed, publicKeyDER, privateKey);
    struct Wipe {
        Bytes& text;
        ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
    } wipe{plaintext};
    return seal(plaintext, recipients, sealedAt);
}

nlohmann::json sealedJson(const MultiRecipient::Sealed& sealed)
{
    // Starts as an explicit array because a default json value is null, which `sealedFromJson`
    // would refuse when there are no envelopes.
    nlohmann::json envelopes = nlohmann::json::array();
    for (const auto& envelope : sealed.envelopes) {
        envelopes.push_back({{"recipient", envelope.recipient}, {"wrapped", wrappedKeyJson(envelope.wrapped)}});
    }
    return {{"envelopes", envelopes},
            {"ciphertext", vaultjson::bytesText(sealed.ciphertext)},
            {"sealedAt", vaultjson::dateText(sealed.sealedAt)}};
}

// Checks shape, not meaning: an empty envelope list or an unknown recipient id is accepted here
// and shows up later as notARecipient in `open`.
MultiRecipient::Sealed sealedFromJson(const nlohmann::json& json)
{
    if (!json.is_object()) {
        throw vaultjson::DecodingError("The sealed payload is not an object.");
    }
    MultiRecipient::Sealed sealed;
    const nlohmann::json& envelopes = vaultjson::member(json, "envelopes");
    if (!envelopes.is_array()) {
        throw vaultjson::DecodingError("The key \"envelopes\" is not an array.");
    }
    for (const nlohmann::json& envelope : envelopes) {
        if (!envelope.is_object()) {
            throw vaultjson::DecodingError("An envelope is not an object.");
        }
        sealed.envelopes.push_back(MultiRecipient::Envelope{vaultjson::stringMember(envelope, "recipient"),
                                                            wrappedKeyFromJson(vaultjson::member(envelope, "wrapped"))});
    }
    sealed.ciphertext = vaultjson::bytesMember(json, "ciphertext");
    sealed.sealedAt = vaultjson::dateMember(json, "sealedAt");
    return sealed;
}

} // namespace velmora

/*
 * Turns a password into the bytes PACE starts from, and those into a key. password_key gets the
 * bytes from password_bytes, which hashes the zone fields or converts a card access number, then
 * runs kdf over them with the password counter. It wipes the bytes afterwards; whoever calls
 * password_bytes directly has to wipe the returned copy.
 */
#include "mrtd-core/PacePassword.h"

#include "mrtd-core/Kdf.h"
#include "mrtd-core/OpenSsl.h"

#include <openssl/crypto.h>

#include <array>

namespace mrtd {

namespace {

Bytes mrz_bytes(const PacePassword::Mrz& mrz)
{
    ossl::Ptr<EVP_MD_CTX> ctx(ossl::need(EVP_MD_CTX_new(), "EVP_MD_CTX_new"));
    ossl::need(EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr), "EVP_DigestInit_ex");
    // The fields are joined without separators or lengths, so their order and each check digit
    // affect the hash.
    for (const Bytes* field : {&mrz.document_number, &mrz.date_of_birth, &mrz.date_of_expiry}) {
        ossl::need(EVP_DigestUpdate(ctx.get(), field->data(), field->size()), "EVP_DigestUpdate");
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    ossl::need(EVP_DigestFinal_ex(ctx.get(), digest.data(), &size), "EVP_DigestFinal_ex");
    // The array has room for the largest digest; size is 20 for SHA-1.
    Bytes out(digest.begin(), digest.begin() + size);
    OPENSSL_cleanse(digest.data(), digest.size());
    return out;
}

// Code points up to U+00FF are one UTF-8 byte below 0x80, or the lead byte
// C2 or C3 and one continuation byte; every other sequence is either a
// higher character or not UTF-8 at all.
MrtdResult<Bytes> can_bytes(const std::string& text)
{
    Bytes out;
    // Each input byte adds at most one output byte, so the buffer never reallocates and leaves no
    // stray copy of the number behind.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            continue;
        }
        // A lead byte at the very end of the text has no partner and falls through to the error.
        if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
            const auto c = static_cast<std::uint8_t>(text[i + 1]);
            if ((c & 0xC0) == 0x80) {
                // For the bytes C3 A9, 3 shifted left by 6 is C0 and the low six bits of A9 are
                // 29, giving E9.
                out.push_back(static_cast<std::uint8_t>((b & 0x1F) << 6 | (c & 0x3F)));
                // Skips the continuation byte, which would be refused if read on its own.
                ++i;
                continue;
            }
        }
        // The characters converted so far are part of the secret, so they are wiped before the
        // error is returned.
        OPENSSL_cleanse(out.data(), out.size());
        return MrtdError::bad_length("CAN is not ISO 8859-1");
    }
    return out;
}

} // namespace

PacePassword mrz_password(ByteView document_number, ByteView date_of_birth, ByteView date_of_expiry)
{
    return PacePassword{PacePassword::Mrz{
        .document_number = Bytes(document_number.begin(), document_number.end()),
        .date_of_birth = Bytes(date_of_birth.begin(), date_of_birth.end()),
        .date_of_expiry = Bytes(date_of_expiry.begin(), date_of_expiry.end()),
    }};
}

MrtdResult<Bytes> password_bytes(const PacePassword& password)
{
    if (const auto* mrz = std::get_if<PacePassword::Mrz>(&password.kind)) {
        return mrz_bytes(*mrz);
    }
    return can_bytes(std::get<PacePassword::Can>(password.kind).number);
}

MrtdResult<Bytes> password_key(const PacePassword& password, CipherSuite suite)
{
    auto bytes = password_bytes(password);
    if (!bytes) {
        return bytes.error();
    }
    Bytes key = kdf(bytes.value(), KDF_COUNTER_PASSWORD, suite);
    OPENSSL_cleanse(bytes.value().data(), bytes.value().size());
    return key;
}

} // namespace mrtd

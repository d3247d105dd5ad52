#include "velmora-decode/velmora_engine.h"

#include "VelmoraVault/Forms/MarkLocator.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace { namespace VELMORA_UNITY_ID {

namespace {

// A fresh P-256 public key as DER SubjectPublicKeyInfo.
velmora::Bytes fresh_p256_spki()
{
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) {
        return {};
    }
    unsigned char* der = nullptr;
    const int len = i2d_PUBKEY(key.get(), &der);
    if (len <= 0) {
        return {};
    }
    velmora::Bytes out(der, der + len);
    OPENSSL_free(der);
    return out;
}

} // namespace

// The library names a mark by the text of the same number the engine puts on
// its cards; a scanned card is matched against the key's locator, so the two
// must agree for every key.
TEST(MarkLocatorAgreement, LibraryLocatorIsTheEnginesMarkNumber)
{
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const velmora::Bytes spki = fresh_p256_spki();
        ASSERT_EQ(spki.size(), 91u);

        const VelmoraRenderResult mark = velmora_render_mark(spki.data(), 91, nullptr, 0);
        const VelmoraRenderResult card = velmora_scan_card(spki.data(), 91, nullptr, 0);
        ASSERT_EQ(mark.status, VELMORA_RENDER_NEED_BUFFER);
        EXPECT_EQ(card.mark_id, mark.mark_id);

        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(mark.mark_id));
        EXPECT_EQ(velmora::MarkLocator::of(spki), text);
    }
}

} } // namespace

/*
 * Wraps libcrypto allocation and number conversion so that callers receive an owning, non-null
 * handle or the process ends; callers therefore have no error path for these calls.
 */
#include "mrtd-core/OpenSsl.h"

#include "mrtd-core/Bytes.h"

#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <limits>

namespace mrtd {

// Overwrites the contents but leaves the size unchanged.
void wipe(Bytes& secret)
{
    if (!secret.empty()) {
        OPENSSL_cleanse(secret.data(), secret.size());
    }
}

} // namespace mrtd

namespace mrtd::ossl {

void fatal(const char* what)
{
    std::fprintf(stderr, "mrtd: libcrypto failed in %s\n", what);
    std::abort();
}

Ptr<BIGNUM> bn_new() { return Ptr<BIGNUM>(need(BN_new(), "BN_new")); }

Ptr<BN_CTX> bn_ctx_new() { return Ptr<BN_CTX>(need(BN_CTX_secure_new(), "BN_CTX_new")); }

Ptr<BIGNUM> bn_from(const unsigned char* bytes, std::size_t size)
{
    // The length parameter is an int, so a larger size would not survive the cast.
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        fatal("BN_bin2bn");
    }
    return Ptr<BIGNUM>(need(BN_bin2bn(size == 0 ? nullptr : bytes, static_cast<int>(size), nullptr), "BN_bin2bn"));
}

void bn_to(const BIGNUM* n, unsigned char* out, std::size_t width)
{
    // 5 in a width of 2 gives 00 05; 256 in a width of 1 does not fit and ends the process.
    if (width > static_cast<std::size_t>(std::numeric_limits<int>::max())
        || BN_bn2binpad(n, out, static_cast<int>(width)) != static_cast<int>(width)) {
        fatal("BN_bn2binpad");
    }
}

} // namespace mrtd::ossl

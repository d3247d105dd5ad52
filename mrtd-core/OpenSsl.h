#pragma once

// Owning handles for the libcrypto objects the engine uses, and the one way
// it reacts to a libcrypto call that fails on valid arguments. Internal to
// the engine: nothing here crosses its interface.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>

namespace mrtd::ossl {

struct Free {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
    void operator()(BN_MONT_CTX* p) const { BN_MONT_CTX_free(p); }
    void operator()(EC_GROUP* p) const { EC_GROUP_free(p); }
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
    void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(EVP_MAC* p) const { EVP_MAC_free(p); }
    void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};

template <typename T>
using Ptr = std::unique_ptr<T, Free>;

// libcrypto fails on arguments the engine has already checked only when it
// runs out of memory or is broken; like an allocation failure, that ends the
// process (with a line on standard error) instead of becoming a chip error.
[[noreturn]] void fatal(const char* what);

// Returns `p` when it is not null, else ends the process.
template <typename T>
T* need(T* p, const char* what)
{
    if (p == nullptr) {
        fatal(what);
    }
    return p;
}

inline void need(int rc, const char* what)
{
    if (rc <= 0) {
        fatal(what);
    }
}

Ptr<BIGNUM> bn_new();
Ptr<BN_CTX> bn_ctx_new();
// The big-endian unsigned integer in `bytes` (empty reads as zero).
Ptr<BIGNUM> bn_from(const unsigned char* bytes, std::size_t size);
// `n` big-endian in exactly `width` bytes; `n` must fit.
void bn_to(const BIGNUM* n, unsigned char* out, std::size_t width);

} // namespace mrtd::ossl

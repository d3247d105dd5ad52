#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <memory>
#include <optional>
#include <string>

struct x509_st;

namespace velmora {

// An X.509 certificate as OpenSSL reads it: the trust anchors and signer
// certificates of passive authentication and of CSCA master lists. A copy
// shares the parsed certificate, which nobody changes.
class X509Certificate {
public:
    // The certificate when the bytes are exactly one DER certificate that
    // OpenSSL accepts; nothing otherwise (trailing bytes included).
    static std::optional<X509Certificate> fromDER(const Bytes& der);

    const Bytes& der() const { return m_der; }

    // Whether its public key can verify a signature here. Elliptic-curve keys
    // that write their curve's parameters out instead of naming the curve are
    // refused, as are keys OpenSSL cannot load at all.
    bool hasUsableKey() const;

    // A short readable name of the subject: its last common name, or nothing.
    std::optional<std::string> subjectSummary() const;

    x509_st* handle() const { return m_x509.get(); }

    friend bool operator==(const X509Certificate& a, const X509Certificate& b) { return a.m_der == b.m_der; }

private:
    X509Certificate(std::shared_ptr<x509_st> x509, Bytes der) : m_x509(std::move(x509)), m_der(std::move(der)) {}
    std::shared_ptr<x509_st> m_x509;
    Bytes m_der;
};

} // namespace velmora

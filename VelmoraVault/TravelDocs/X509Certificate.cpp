/*
 * Parses DER bytes with OpenSSL and answers questions about the key and the subject from the
 * parsed form. An object comes from a successful fromDER, so the other methods use m_x509 without
 * a null check. The pointers they get from it are borrowed and not freed; the UTF-8 copy of the
 * name is the exception.
 */
#include "VelmoraVault/TravelDocs/X509Certificate.h"

#include <openssl/objects.h>
#include <openssl/crypto.h>
#include <openssl/x509.h>

#include <limits>

namespace velmora {

std::optional<X509Certificate> X509Certificate::fromDER(const Bytes& der)
{
    // d2i_X509 takes its length as a long, so a larger size would change value in the cast.
    if (der.empty() || der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) {
        return std::nullopt;
    }
    const unsigned char* p = der.data();
    X509* x509 = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x509) {
        return std::nullopt;
    }
    // Ownership starts before the trailing-byte check, so that early return frees the certificate
    // too.
    std::shared_ptr<x509_st> owned(x509, X509_free);
    // Bytes after the certificate mean the input was something else.
    if (p != der.data() + der.size()) {
        return std::nullopt;
    }
    return X509Certificate(std::move(owned), der);
}

bool X509Certificate::hasUsableKey() const
{
    X509_PUBKEY* key = X509_get_X509_PUBKEY(m_x509.get());
    X509_ALGOR* algorithm = nullptr;
    if (!key || !X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, key) || !algorithm) {
        return false;
    }
    const ASN1_OBJECT* oid = nullptr;
    int parameterType = 0;
    const void* parameters = nullptr;
    // parameterType receives the ASN.1 type of the parameters: an object identifier for a named
    // curve, a sequence for one written out.
    X509_ALGOR_get0(&oid, &parameterType, &parameters, algorithm);
    // A curve written out as parameters rather than named by its OID.
    if (OBJ_obj2nid(oid) == NID_X9_62_id_ecPublicKey && parameterType != V_ASN1_OBJECT) {
        return false;
    }
    return X509_get0_pubkey(m_x509.get()) != nullptr;
}

std::optional<std::string> X509Certificate::subjectSummary() const
{
    X509_NAME* subject = X509_get_subject_name(m_x509.get());
    if (!subject) {
        return std::nullopt;
    }
    // Each search starts after the given index, so -1 includes entry 0; common names at entries 1
    // and 3 leave 3.
    int last = -1;
    for (int at = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); at >= 0;
         at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) {
        last = at;
    }
    if (last < 0) {
        return std::nullopt;
    }
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, last)));
    if (length < 0) {
        return std::nullopt;
    }
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    if (text.empty()) {
        return std::nullopt;
    }
    return text;
}

} // namespace velmora

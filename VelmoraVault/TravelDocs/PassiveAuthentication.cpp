/*
 * Checks that a passport's data groups are the ones its issuer signed. SecurityObject::parse takes
 * the security object apart into the signed content, the listed group hashes, the signer's
 * certificate and the signature fields. verify then resolves the declared algorithm, checks the
 * signature, compares the content digest and each file's hash, and looks for a chain to one of the
 * given anchors. Malformed or unsupported input throws a Failure, whereas a bad signature, an
 * altered group or a missing chain is recorded in the Report, whose summary and isFullyVerified
 * weigh these findings together.
 */
#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"

#include "VelmoraVault/Support/Unicode.h"
#include "VelmoraVault/TravelDocs/SignedData.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace velmora {

namespace {

const char* const kUnknownAuthority = "unknown authority";
const char* const kMessageDigestOID = "1.2.840.113549.1.9.4";
const char* const kSHA1 = "1.3.14.3.2.26";
const char* const kSHA256 = "2.16.840.1.101.3.4.2.1";
const char* const kSHA384 = "2.16.840.1.101.3.4.2.2";
const char* const kSHA512 = "2.16.840.1.101.3.4.2.3";

using signeddata::children;

// Returns a pointer into the caller's list, so the list must outlive the result; null when no
// element has the tag.
const DER::Element* firstTagged(const std::vector<DER::Element>& list, const char* tag)
{
    for (const DER::Element& e : list) {
        if (e.tag == tag) {
            return &e;
        }
    }
    return nullptr;
}

// The one place that decides which digests are supported. An unknown identifier gives null, which
// callers turn into an unsupportedAlgorithm failure or a false result, so adding a digest starts
// here.
const EVP_MD* messageDigestOf(const std::string& identifier)
{
    if (identifier == kSHA1) {
        return EVP_sha1();
    }
    if (identifier == kSHA256) {
        return EVP_sha256();
    }
    if (identifier == kSHA384) {
        return EVP_sha384();
    }
    if (identifier == kSHA512) {
        return EVP_sha512();
    }
    return nullptr;
}

std::string summaryOf(const X509Certificate& certificate)
{
    return certificate.subjectSummary().value_or(kUnknownAuthority);
}

const char* const kRSASSAPSS = "1.2.840.113549.1.1.10";
const char* const kMGF1 = "1.2.840.113549.1.1.8";

// A small non-negative INTEGER's value, or nothing.
std::optional<int> smallInteger(const DER::Element& element)
{
    // A set top bit in the first byte marks a negative INTEGER in DER, so it is refused before the
    // bytes are read as a magnitude.
    if (element.tag != "02" || element.value.empty() || (element.value.front() & 0x80) != 0) {
        return std::nullopt;
    }
    const Bytes magnitude = DER::unsignedBytes(element.value);
    // Two bytes at most keep the result at 65535 or below, so the loop cannot overflow an int. The
    // bytes 01 00 give 1 * 256 + 0 = 256.
    if (magnitude.size() > 2) {
        return std::nullopt;
    }
    int value = 0;
    for (std::uint8_t b : magnitude) {
        value = value * 256 + b;
    }
    return value;
}

// The hash named by an AlgorithmIdentifier that is the value of a context
// tag: its first object identifier, which must be a digest this side runs.
std::string hashInside(const Bytes& taggedValue)
{
    const std::optional<DER::Element> oid = DER::find("06", taggedValue);
    if (!oid) {
        throw PassiveAuthentication::Failure::unsupportedAlgorithm(kRSASSAPSS);
    }
    const std::string identifier = DER::oidText(oid->value);
    // The failure names the hash that was found, not the PSS scheme, so the caller learns which
    // identifier was not supported.
    if (!messageDigestOf(identifier)) {
        throw PassiveAuthentication::Failure::unsupportedAlgorithm(identifier);
    }
    return identifier;
}

// RSASSA-PSS-params: the hash [0], the mask generation function [1] (MGF1
// with its own hash), the salt length [2] and the trailer field [3], each
// with the defaults of its definition (SHA-1, MGF1 with SHA-1, 20 bytes,
// trailer 1) when left out.
PassiveAuthentication::SignatureAlgorithm pssAlgorithm(const Bytes& parameters)
{
    using Failure = PassiveAuthentication::Failure;
    // The parameters arrive as a complete encoded element, so the outer list must hold exactly one
    // SEQUENCE, and the tagged fields are its children.
    const auto outer = children(parameters);
    if (!outer || outer->size() != 1 || outer->front().tag != "30") {
        throw Failure::unsupportedAlgorithm(kRSASSAPSS);
    }
    const auto fields = children(outer->front().value);
    if (!fields) {
        throw Failure::unsupportedAlgorithm(kRSASSAPSS);
    }
    // Starting from the defaults means an omitted field needs no handling: the loop overwrites
    // only what is written. Parameters holding just [0] with SHA-256 still give an MGF1 hash of
    // SHA-1 and a salt of 20 bytes.
    PassiveAuthentication::SignatureAlgorithm algorithm{PassiveAuthentication::SignatureAlgorithm::Scheme::rsaPSS,
                                                        kSHA1, kSHA1, 20};
    for (const DER::Element& field : *fields) {
        if (field.tag == "A0") {
            algorithm.digest = hashInside(field.value);
        } else if (field.tag == "A1") {
            // The tag wraps one SEQUENCE made of the function's identifier and the
            // AlgorithmIdentifier of its hash. Both parts are required here, since the index [1]
            // below relies on it.
            const auto mgf = children(field.value);
            const auto parts = mgf && mgf->size() == 1 && mgf->front().tag == "30" ? children(mgf->front().value)
                                                                                    : std::nullopt;
            if (!parts || parts->size() < 2 || parts->front().tag != "06") {
                throw Failure::unsupportedAlgorithm(kRSASSAPSS);
            }
            const std::string function = DER::oidText(parts->front().value);
            if (function != kMGF1) {
                throw Failure::unsupportedAlgorithm(function);
            }
            algorithm.maskDigest = hashInside((*parts)[1].value);
        } else if (field.tag == "A2" || field.tag == "A3") {
            // Salt length and trailer are both a single wrapped INTEGER and share the parsing. A
            // trailer other than 1 is refused; a trailer of 1 is accepted and not stored.
            const auto number = children(field.value);
            const std::optional<int> value =
                number && number->size() == 1 ? smallInteger(number->front()) : std::nullopt;
            if (!value || (field.tag == "A3" && *value != 1)) {
                throw Failure::unsupportedAlgorithm(kRSASSAPSS);
            }
            if (field.tag == "A2") {
                algorithm.saltLength = *value;
            }
        } else {
            // An unexpected field is refused rather than skipped, because ignoring it could mean
            // verifying with other settings than the signer declared.
            throw Failure::unsupportedAlgorithm(kRSASSAPSS);
        }
    }
    return algorithm;
}

// Gives the bare case name, or the name with its detail in quotes: malformed with the reason no
// signature reads malformed("no signature").
std::string failureText(PassiveAuthentication::Failure::Case kind, const std::string& detail)
{
    using Case = PassiveAuthentication::Failure::Case;
    const char* name = "";
    switch (kind) {
    case Case::unsupportedAlgorithm: name = "unsupportedAlgorithm"; break;
    case Case::unsupportedKey: name = "unsupportedKey"; break;
    case Case::malformed: name = "malformed"; break;
    case Case::notASecurityObject: name = "notASecurityObject"; break;
    case Case::noSignerCertificate: name = "noSignerCertificate"; break;
    case Case::signatureInvalid: name = "signatureInvalid"; break;
    case Case::contentDigestMismatch: name = "contentDigestMismatch"; break;
    }
    return detail.empty() ? std::string(name) : std::string(name) + "(\"" + detail + "\")";
}

} // namespace

PassiveAuthentication::Failure::Failure(Case kind, std::string detail, std::string text)
    : Error(std::move(text)), m_case(kind), m_detail(std::move(detail))
{
}

PassiveAuthentication::Failure PassiveAuthentication::Failure::unsupportedAlgorithm(std::string identifier)
{
    // The identifier is copied into the detail and also used to build the text, so it must not be
    // moved in either argument: the order in which arguments are evaluated is not fixed.
    return Failure(Case::unsupportedAlgorithm, identifier, failureText(Case::unsupportedAlgorithm, identifier));
}
PassiveAuthentication::Failure PassiveAuthentication::Failure::unsupportedKey(std::string summary)
{
    return Failure(Case::unsupportedKey, summary, failureText(Case::unsupportedKey, summary));
}
PassiveAuthentication::Failure PassiveAuthentication::Failure::malformed(std::string reason)
{
    return Failure(Case::malformed, reason, failureText(Case::malformed, reason));
}
PassiveAuthentication::Failure PassiveAuthentication::Failure::notASecurityObject()
{
    return Failure(Case::notASecurityObject, {}, failureText(Case::notASecurityObject, {}));
}
PassiveAuthentication::Failure PassiveAuthentication::Failure::noSignerCertificate()
{
    return Failure(Case::noSignerCertificate, {}, failureText(Case::noSignerCertificate, {}));
}
PassiveAuthentication::Failure PassiveAuthentication::Failure::signatureInvalid()
{
    return Failure(Case::signatureInvalid, {}, failureText(Case::signatureInvalid, {}));
}
PassiveAuthentication::Failure PassiveAuthentication::Failure::contentDigestMismatch()
{
    return Failure(Case::contentDigestMismatch, {}, failureText(Case::contentDigestMismatch, {}));
}

// Fills the object field by field and throws at the first required part that is absent. It checks
// structure only; no signature or hash is verified until verify() runs.
PassiveAuthentication::SecurityObject PassiveAuthentication::SecurityObject::parse(const Bytes& sod)
{
    // The security object may come wrapped in an application tag 77 or bare. The input reference
    // points into this local when the wrapper is present, so the local has to stay in scope while
    // input is used.
    const std::optional<DER::Element> application = DER::find("77", sod);
    const Bytes& input = application ? application->value : sod;

    const auto signedData = signeddata::signedData(input);
    if (!signedData) {
        throw Failure::notASecurityObject();
    }

    SecurityObject object;
    const std::optional<Bytes> content = signeddata::encapsulatedContent(*signedData);
    if (!content) {
        throw Failure::malformed("no encapsulated content");
    }
    object.content = *content;

    const auto lds = children(object.content);
    const auto ldsChildren = lds && !lds->empty() ? children(lds->front().value) : std::nullopt;
    // Three children are needed: the version at 0, the hash algorithm at 1 and the list of group
    // hashes at 2. The indexing below depends on this check.
    if (!ldsChildren || ldsChildren->size() <= 2) {
        throw Failure::malformed("no LDS security object");
    }
    const std::optional<DER::Element> hashOID = DER::find("06", (*ldsChildren)[1].value);
    if (!hashOID) {
        throw Failure::malformed("no hash algorithm");
    }
    object.hashAlgorithm = DER::oidText(hashOID->value);

    // A list that cannot be parsed is treated as empty, so it ends in the "no data group hashes"
    // failure below instead of a separate one.
    for (const DER::Element& entry : children((*ldsChildren)[2].value).value_or(std::vector<DER::Element>{})) {
        const auto pair = children(entry.value);
        // An entry without both a number and a hash is skipped. Its group then has no listed hash,
        // and verify() reports a file for it as unsigned.
        if (!pair || pair->size() < 2) {
            continue;
        }
        // Numbers that no data group can carry are left out rather than
        // wrapped onto a real one.
        std::int64_t number = 0;
        bool fits = true;
        for (std::uint8_t b : DER::unsignedBytes((*pair)[0].value)) {
            number = number * 256 + b;
            // Checking after each byte keeps the 64-bit value from overflowing however long the
            // INTEGER is: it is at most the int maximum before the next multiplication by 256.
            if (number > std::numeric_limits<int>::max()) {
                fits = false;
                break;
            }
        }
        if (fits) {
            // If a group number is listed twice, the later hash replaces the earlier one.
            object.hashes[static_cast<int>(number)] = (*pair)[1].value;
        }
    }
    if (object.hashes.empty()) {
        throw Failure::malformed("no data group hashes");
    }

    const std::vector<Bytes> certificates = signeddata::certificates(*signedData);
    // Having no certificate is not an error at this point: the field stays unset, and verify()
    // throws noSignerCertificate.
    if (!certificates.empty()) {
        object.signerCertificate = certificates.front();
    }

    const auto signer = signeddata::signer(*signedData, object.content);
    if (const auto* missing = std::get_if<signeddata::Missing>(&signer)) {
        // Each Missing case listed here throws, which is what lets the std::get below assume a
        // Signer. A new case needs its own throw.
        switch (*missing) {
        case signeddata::Missing::signerInfo: throw Failure::malformed("no signer info");
        case signeddata::Missing::signature: throw Failure::malformed("no signature");
        case signeddata::Missing::algorithm: throw Failure::malformed("no signature algorithm");
        }
    }
    const auto& signerFields = std::get<signeddata::Signer>(signer);
    object.signedBytes = signerFields.signedBytes;
    // Without signed attributes there is no declared digest, and verify() skips that comparison.
    // In CMS the signature then covers the content directly.
    object.declaredContentDigest = signerFields.attributes ? messageDigest(*signerFields.attributes) : std::nullopt;
    object.signature = signerFields.signature;
    object.signerDigestAlgorithm = signerFields.digestAlgorithm;
    object.signatureAlgorithm = signerFields.signatureAlgorithm;
    object.signatureParameters = signerFields.signatureParameters;
    return object;
}

// Finds the two algorithms by their order among the SEQUENCE children, since nothing else tells
// them apart: after the signer identifier, the first is the digest algorithm and the second the
// signature algorithm. Other tags, such as the signed attributes and the signature itself, are
// passed over. Gives nothing unless both were found.
std::optional<PassiveAuthentication::SignerAlgorithms> PassiveAuthentication::signerAlgorithms(
    const std::vector<DER::Element>& signerInfo)
{
    bool identifierSeen = false;
    std::optional<std::string> digestAlgorithm;
    std::optional<std::string> signatureAlgorithm;
    std::optional<Bytes> signatureParameters;
    for (const DER::Element& child : signerInfo) {
        if (child.tag == "02") {
            continue;
        }
        // The signer identifier can itself be a SEQUENCE (issuer and serial number) or a tag 80
        // (key identifier). It has to be consumed first, or the issuer form would be taken for the
        // digest algorithm.
        if (!identifierSeen) {
            if (child.tag == "30" || child.tag == "80") {
                identifierSeen = true;
            }
            continue;
        }
        if (child.tag != "30") {
            continue;
        }
        const std::optional<DER::Element> oid = DER::find("06", child.value);
        if (!oid) {
            continue;
        }
        if (!digestAlgorithm) {
            digestAlgorithm = DER::oidText(oid->value);
        } else if (!signatureAlgorithm) {
            signatureAlgorithm = DER::oidText(oid->value);
            // An AlgorithmIdentifier is its identifier and, optionally, one
            // element of parameters right after it.
            const auto parts = children(child.value);
            if (parts && parts->size() >= 2 && parts->front().tag == "06") {
                // Kept with tag and length, because signatureAlgorithm compares the whole encoding
                // with a NULL (05 00) and pssAlgorithm expects a complete element.
                signatureParameters = (*parts)[1].encoded;
            }
        }
    }
    if (!digestAlgorithm || !signatureAlgorithm) {
        return std::nullopt;
    }
    return SignerAlgorithms{*digestAlgorithm, *signatureAlgorithm, signatureParameters};
}

// Searches the signed attributes for the one of type messageDigest and returns the OCTET STRING
// inside its SET of values. Attributes that do not parse or lack a part are skipped, so the result
// is nothing rather than a failure when no usable one exists.
std::optional<Bytes> PassiveAuthentication::messageDigest(const Bytes& attributes)
{
    for (const DER::Element& attribute : children(attributes).value_or(std::vector<DER::Element>{})) {
        const auto parts = children(attribute.value);
        if (!parts) {
            continue;
        }
        const DER::Element* type = firstTagged(*parts, "06");
        if (!type || DER::oidText(type->value) != kMessageDigestOID) {
            continue;
        }
        const DER::Element* values = firstTagged(*parts, "31");
        if (!values) {
            continue;
        }
        if (const std::optional<DER::Element> octets = DER::find("04", values->value)) {
            return octets->value;
        }
    }
    return std::nullopt;
}

// Resolves the declared identifiers to a scheme and its digests in three steps: identifiers that
// name key type and hash together, then PSS with explicit parameters, then bare key types that
// take their hash from the signer's digest algorithm. Anything else throws unsupportedAlgorithm.
PassiveAuthentication::SignatureAlgorithm PassiveAuthentication::signatureAlgorithm(
    const std::string& signature, const std::string& digest, const std::optional<Bytes>& parameters)
{
    using Scheme = SignatureAlgorithm::Scheme;
    struct Fixed {
        const char* identifier;
        Scheme scheme;
        const char* digest;
    };
    static const Fixed fixed[] = {
        {"1.2.840.113549.1.1.5", Scheme::rsaPKCS1v15, kSHA1},   {"1.2.840.113549.1.1.11", Scheme::rsaPKCS1v15, kSHA256},
        {"1.2.840.113549.1.1.12", Scheme::rsaPKCS1v15, kSHA384}, {"1.2.840.113549.1.1.13", Scheme::rsaPKCS1v15, kSHA512},
        {"1.2.840.10045.4.1", Scheme::ecdsa, kSHA1},             {"1.2.840.10045.4.3.2", Scheme::ecdsa, kSHA256},
        {"1.2.840.10045.4.3.3", Scheme::ecdsa, kSHA384},         {"1.2.840.10045.4.3.4", Scheme::ecdsa, kSHA512},
    };
    // A match here settles the digest, and the separately declared one is not consulted:
    // ecdsa-with-SHA256 gives SHA-256 whatever the digest argument says.
    for (const Fixed& f : fixed) {
        if (signature == f.identifier) {
            return SignatureAlgorithm{f.scheme, f.digest, {}, 0};
        }
    }
    std::optional<Scheme> keyType;
    if (signature == "1.2.840.113549.1.1.1") {
        keyType = Scheme::rsaPKCS1v15;
    } else if (signature == kRSASSAPSS) {
        keyType = Scheme::rsaPSS;
    } else if (signature == "1.2.840.10045.2.1") {
        keyType = Scheme::ecdsa;
    }
    if (!keyType) {
        throw Failure::unsupportedAlgorithm(signature);
    }
    // A NULL written where RSASSA-PSS wants its parameters says no more than
    // leaving them out.
    const bool pssParameters = *keyType == Scheme::rsaPSS && parameters && *parameters != Bytes{0x05, 0x00};
    if (pssParameters) {
        return pssAlgorithm(*parameters);
    }
    const EVP_MD* md = messageDigestOf(digest);
    if (!md) {
        throw Failure::unsupportedAlgorithm(digest);
    }
    // PSS without parameters uses the declared digest for the message and for MGF1, with a salt as
    // long as the digest: 32 bytes for SHA-256.
    if (*keyType == Scheme::rsaPSS) {
        return SignatureAlgorithm{*keyType, digest, digest, EVP_MD_get_size(md)};
    }
    return SignatureAlgorithm{*keyType, digest, {}, 0};
}

// Hashes data with the named digest. Throws unsupportedAlgorithm for an unknown identifier, and
// also when OpenSSL cannot run the digest, so a returned value is a complete hash.
Bytes PassiveAuthentication::digest(const Bytes& data, const std::string& identifier)
{
    const EVP_MD* md = messageDigestOf(identifier);
    if (!md) {
        throw Failure::unsupportedAlgorithm(identifier);
    }
    Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr) != 1) {
        throw Failure::unsupportedAlgorithm(identifier);
    }
    out.resize(length);
    return out;
}

// Returns true only when OpenSSL confirms the signature. A mismatched key type, an unsupported
// digest and a setup error all give false, so the caller cannot tell them from a wrong signature.
bool PassiveAuthentication::verifySignature(const X509Certificate& certificate, const SignatureAlgorithm& algorithm,
                                            const Bytes& signedBytes, const Bytes& signature)
{
    // Borrowed from the certificate and not freed here; the certificate has to outlive its use.
    EVP_PKEY* key = X509_get0_pubkey(certificate.handle());
    const EVP_MD* md = messageDigestOf(algorithm.digest);
    if (!key || !md) {
        return false;
    }
    const bool rsaKey = EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS");
    // Refuses both an ECDSA algorithm with a non-EC key and an RSA algorithm with an EC key. The
    // check after it leaves only RSA keys for the RSA schemes.
    if ((algorithm.scheme == SignatureAlgorithm::Scheme::ecdsa) != EVP_PKEY_is_a(key, "EC")) {
        return false;
    }
    if (algorithm.scheme != SignatureAlgorithm::Scheme::ecdsa && !rsaKey) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Set by EVP_DigestVerifyInit and owned by the digest context, so it is not freed separately.
    EVP_PKEY_CTX* keyContext = nullptr;
    if (!context || EVP_DigestVerifyInit(context.get(), &keyContext, md, nullptr, key) != 1) {
        return false;
    }
    // The padding is always named: a key of the RSASSA-PSS type would
    // otherwise pad with PSS whatever the object declared.
    if (algorithm.scheme == SignatureAlgorithm::Scheme::rsaPKCS1v15 &&
        EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PADDING) != 1) {
        return false;
    }
    if (algorithm.scheme == SignatureAlgorithm::Scheme::rsaPSS) {
        const EVP_MD* mask = messageDigestOf(algorithm.maskDigest);
        // Negative salt lengths are special values to OpenSSL, such as working the length out from
        // the signature, so they are refused to hold the signature to a declared length.
        if (algorithm.saltLength < 0 || EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1 ||
            !mask || EVP_PKEY_CTX_set_rsa_mgf1_md(keyContext, mask) != 1 ||
            EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, algorithm.saltLength) != 1) {
            return false;
        }
    }
    // OpenSSL returns 1 for a match, 0 for a mismatch and may return a negative value on error;
    // comparing with 1 keeps an error from counting as success.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), signedBytes.data(),
                            signedBytes.size()) == 1;
}

// Builds a chain from the certificate to one of the anchors, judged at the given time, and returns
// the anchor it ends in. No anchors, a time that is not finite, and a chain that fails all give
// nothing.
std::optional<X509Certificate> PassiveAuthentication::anchor(const X509Certificate& certificate,
                                                             const std::vector<X509Certificate>& anchors, Date at)
{
    if (anchors.empty() || !std::isfinite(at.secondsSince1970)) {
        return std::nullopt;
    }
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                             X509_STORE_CTX_free);
    if (!store || !context) {
        return std::nullopt;
    }
    for (const X509Certificate& a : anchors) {
        // The store takes its own reference to each certificate, so the anchors stay owned by the
        // caller.
        X509_STORE_add_cert(store.get(), a.handle());
    }
    if (X509_STORE_CTX_init(context.get(), store.get(), certificate.handle(), nullptr) != 1) {
        return std::nullopt;
    }
    X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
    // Lets the chain end at an anchor that is not self-signed; by default OpenSSL insists on
    // reaching a self-signed root.
    X509_VERIFY_PARAM_set_flags(parameters, X509_V_FLAG_PARTIAL_CHAIN);
    const double seconds = std::floor(at.secondsSince1970);
    const double limit = 253402300799.0; // 9999-12-31T23:59:59Z
    // Clamping comes before the cast because converting a double outside the range of time_t is
    // undefined. Rounding down beforehand takes -0.5 to -1, where the cast alone would give 0.
    X509_VERIFY_PARAM_set_time(parameters, static_cast<time_t>(std::clamp(seconds, -limit, limit)));
    if (X509_verify_cert(context.get()) != 1) {
        return std::nullopt;
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    const int length = chain ? sk_X509_num(chain) : 0;
    if (length <= 0) {
        return std::nullopt;
    }
    // The chain runs from the signer upwards, so its last certificate is the one that was trusted.
    // It is matched back to the caller's list to return that object.
    X509* last = sk_X509_value(chain, length - 1);
    for (const X509Certificate& a : anchors) {
        if (X509_cmp(a.handle(), last) == 0) {
            return a;
        }
    }
    return std::nullopt;
}

// Reads the subject's country (first) and common name (second) straight from the certificate's
// DER. Either stays empty when absent, and a structure that does not fit gives two empty values
// instead of a failure.
std::pair<std::optional<std::string>, std::optional<std::string>> PassiveAuthentication::subjectNames(const Bytes& der)
{
    std::pair<std::optional<std::string>, std::optional<std::string>> names;
    const auto outer = children(der);
    const auto certificate = outer && !outer->empty() ? children(outer->front().value) : std::nullopt;
    if (!certificate || certificate->empty() || certificate->front().tag != "30") {
        return names;
    }
    // These point into tbs, which must stay unchanged while they are used.
    std::vector<const DER::Element*> sequences;
    const std::vector<DER::Element> tbs = children(certificate->front().value).value_or(std::vector<DER::Element>{});
    for (const DER::Element& e : tbs) {
        if (e.tag == "30") {
            sequences.push_back(&e);
        }
    }
    // Among the SEQUENCE children of the signed part, the order is signature algorithm, issuer,
    // validity, subject. The version and serial number have other tags and are not counted, so the
    // subject is index 3 whether or not a version is written.
    if (sequences.size() < 4) {
        return names;
    }
    for (const DER::Element& rdn : children(sequences[3]->value).value_or(std::vector<DER::Element>{})) {
        if (rdn.tag != "31") {
            continue;
        }
        for (const DER::Element& attribute : children(rdn.value).value_or(std::vector<DER::Element>{})) {
            if (attribute.tag != "30") {
                continue;
            }
            const auto parts = children(attribute.value);
            if (!parts || parts->size() < 2 || (*parts)[0].tag != "06") {
                continue;
            }
            const std::string oid = DER::oidText((*parts)[0].value);
            const std::string text = wellFormedUTF8(textOf((*parts)[1].value));
            if (oid == "2.5.4.6") {
                // Upper-cased so that "de" and "DE" compare equal. If an attribute is repeated,
                // the last one read wins.
                names.first = uppercased(text);
            } else if (oid == "2.5.4.3") {
                names.second = text;
            }
        }
    }
    return names;
}

// Throws when the check cannot be carried out or the content contradicts its declared digest;
// other findings go into the report. The signer and the algorithm are settled first because the
// later steps depend on them.
PassiveAuthentication::Report PassiveAuthentication::verify(const SecurityObject& object,
                                                            const std::map<int, Bytes>& files,
                                                            const std::vector<X509Certificate>& anchors, Date at)
{
    const std::optional<X509Certificate> signer =
        object.signerCertificate ? X509Certificate::fromDER(*object.signerCertificate) : std::nullopt;
    if (!signer) {
        throw Failure::noSignerCertificate();
    }
    if (!signer->hasUsableKey()) {
        throw Failure::unsupportedKey(summaryOf(*signer));
    }
    const SignatureAlgorithm algorithm =
        signatureAlgorithm(object.signatureAlgorithm, object.signerDigestAlgorithm, object.signatureParameters);

    Report report;
    // A failed signature does not stop the run: the report still lists the groups and the chain,
    // and both summary() and isFullyVerified() test this flag first.
    report.signatureVerified = verifySignature(*signer, algorithm, object.signedBytes, object.signature);
    // With signed attributes, the signature covers the attributes and reaches the content only
    // through this digest. Without this comparison, changed group hashes could sit beside a valid
    // signature.
    if (object.declaredContentDigest &&
        digest(object.content, object.signerDigestAlgorithm) != *object.declaredContentDigest) {
        throw Failure::contentDigestMismatch();
    }
    for (const auto& [number, bytes] : files) {
        const auto listed = object.hashes.find(number);
        if (listed == object.hashes.end()) {
            // A file with no listed hash is kept apart from one whose hash differs: the first was
            // not signed at all, the second was altered.
            report.unsignedGroups.push_back(number);
        } else if (digest(bytes, object.hashAlgorithm) != listed->second) {
            report.dataGroupsIntact = false;
        }
    }
    // The reverse comparison: groups the issuer signed for but that were not supplied. They are
    // reported and do not count against isFullyVerified().
    for (const auto& [number, hash] : object.hashes) {
        if (!files.contains(number)) {
            report.unreadGroups.push_back(number);
        }
    }
    std::optional<X509Certificate> reached;
    // With no anchors the chain result is not assigned, while a failed search stores false.
    // summary() words the two differently.
    if (!anchors.empty()) {
        reached = anchor(*signer, anchors, at);
        report.chainedToTrustedRoot = reached.has_value();
    }
    report.issuer = summaryOf(*signer);
    report.verifiedAt = at;
    report.signerCountry = subjectNames(signer->der()).first;
    if (reached) {
        report.trustAnchor = summaryOf(*reached);
        report.anchorCountry = subjectNames(reached->der()).first;
    }
    return report;
}

// The order of the tests carries the meaning: a bad signature outranks everything, and the last
// line is reached only with unsigned groups present. With groups intact, none unsigned and a chain
// result of false, the text is "This document did not fully verify."
std::string PassiveAuthentication::Report::summary() const
{
    if (!signatureVerified) {
        return "This document did not verify.";
    }
    if (dataGroupsIntact && unsignedGroups.empty() && chainedToTrustedRoot == true) {
        return "Confirmed by " + issuer;
    }
    // A chain that could not be checked says nothing against the groups:
    // one that nobody signed is still said.
    if (dataGroupsIntact && unsignedGroups.empty() && !chainedToTrustedRoot) {
        return "Signed by " + issuer + ". We could not check that signature against a published list.";
    }
    if (unsignedGroups.empty()) {
        return "This document did not fully verify.";
    }
    return "Part of this document was not signed by anybody.";
}

// The comparison with true makes an absent chain result count as not verified, the same as false.
bool PassiveAuthentication::Report::isFullyVerified() const
{
    return signatureVerified && dataGroupsIntact && unsignedGroups.empty() && chainedToTrustedRoot == true;
}

} // namespace velmora

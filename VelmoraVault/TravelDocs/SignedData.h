#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/TravelDocs/DER.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// The reading rules that the document security object and the CSCA master
// list share: both are CMS SignedData read the same forgiving way, and only
// the failures they raise differ.
namespace velmora::signeddata {

// The elements of the bytes, or nothing when any of them cannot be read.
std::optional<std::vector<DER::Element>> children(const Bytes& bytes);

// The SignedData's children: the value of the first element inside the first
// A0 found anywhere in the input. Nothing when there is no such element or
// its value cannot be read.
std::optional<std::vector<DER::Element>> signedData(const Bytes& input);

// The encapsulated content: the 04 inside the A0 inside the first 30 child.
std::optional<Bytes> encapsulatedContent(const std::vector<DER::Element>& signedData);

// The complete encodings of the certificates field (the first A0 child).
std::vector<Bytes> certificates(const std::vector<DER::Element>& signedData);

struct Signer {
    Bytes signedBytes;
    // The signed attributes' value, when there are any.
    std::optional<Bytes> attributes;
    Bytes signature;
    std::string digestAlgorithm;
    std::string signatureAlgorithm;
    // What follows the signature algorithm's identifier, when anything does.
    std::optional<Bytes> signatureParameters;
};

enum class Missing { signerInfo, signature, algorithm };

// The first SignerInfo of the last 31 child; without signed attributes the
// signature covers the content itself.
std::variant<Signer, Missing> signer(const std::vector<DER::Element>& signedData, const Bytes& content);

} // namespace velmora::signeddata

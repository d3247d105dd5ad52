/*
 * Picks the parts needed for a signature check out of a CMS SignedData by tag and position.
 * signedData opens the outer wrappers and returns the child elements, which the caller then hands
 * to encapsulatedContent, certificates and signer. Absent or unreadable parts come back as
 * nothing, an empty list or a Missing value, so each caller can raise its own failure.
 */
#include "VelmoraVault/TravelDocs/SignedData.h"

#include "VelmoraVault/TravelDocs/PassiveAuthentication.h"

namespace velmora::signeddata {

namespace {

const DER::Element* firstTagged(const std::vector<DER::Element>& list, const char* tag)
{
    for (const DER::Element& e : list) {
        if (e.tag == tag) {
            // Points into the caller's list, which must outlive the result; lastTagged does the
            // same.
            return &e;
        }
    }
    return nullptr;
}

const DER::Element* lastTagged(const std::vector<DER::Element>& list, const char* tag)
{
    const DER::Element* found = nullptr;
    for (const DER::Element& e : list) {
        if (e.tag == tag) {
            found = &e;
        }
    }
    return found;
}

} // namespace

std::optional<std::vector<DER::Element>> children(const Bytes& bytes)
{
    try {
        return DER::elements(bytes);
    } catch (const DER::Failure&) {
        return std::nullopt;
    }
}

std::optional<std::vector<DER::Element>> signedData(const Bytes& input)
{
    const std::optional<DER::Element> explicitContent = DER::find("A0", input);
    if (!explicitContent) {
        return std::nullopt;
    }
    const auto inside = children(explicitContent->value);
    if (!inside || inside->empty()) {
        return std::nullopt;
    }
    return children(inside->front().value);
}

std::optional<Bytes> encapsulatedContent(const std::vector<DER::Element>& signedData)
{
    const DER::Element* encapsulated = firstTagged(signedData, "30");
    // Each step runs only if the one before found something, so a gap at any level ends as
    // nothing.
    const std::optional<DER::Element> wrapper = encapsulated ? DER::find("A0", encapsulated->value) : std::nullopt;
    const std::optional<DER::Element> octets = wrapper ? DER::find("04", wrapper->value) : std::nullopt;
    if (!octets) {
        return std::nullopt;
    }
    return octets->value;
}

std::vector<Bytes> certificates(const std::vector<DER::Element>& signedData)
{
    std::vector<Bytes> out;
    if (const DER::Element* field = firstTagged(signedData, "A0")) {
        // A field that cannot be read counts as one without certificates.
        for (const DER::Element& e : children(field->value).value_or(std::vector<DER::Element>{})) {
            out.push_back(e.encoded);
        }
    }
    return out;
}

std::variant<Signer, Missing> signer(const std::vector<DER::Element>& signedData, const Bytes& content)
{
    // In CMS the digest algorithms are a 31 set too and come earlier, so the last one holds the
    // signer infos.
    const DER::Element* signerInfos = lastTagged(signedData, "31");
    const auto infos = signerInfos ? children(signerInfos->value) : std::nullopt;
    const auto info = infos && !infos->empty() ? children(infos->front().value) : std::nullopt;
    if (!info || info->empty()) {
        return Missing::signerInfo;
    }
    Signer out;
    if (const DER::Element* attributes = firstTagged(*info, "A0")) {
        // The signature covers the attributes with their universal SET tag.
        out.signedBytes = Bytes{0x31};
        // Only the tag byte is replaced and the length bytes stay: A0 03 followed by three bytes
        // becomes 31 03 and the same three.
        out.signedBytes.insert(out.signedBytes.end(), attributes->encoded.begin() + 1, attributes->encoded.end());
        out.attributes = attributes->value;
    } else {
        out.signedBytes = content;
    }
    const DER::Element* signature = lastTagged(*info, "04");
    // The checks run in the order signer info, signature, algorithm, and the first part lacking is
    // the one reported.
    if (!signature) {
        return Missing::signature;
    }
    out.signature = signature->value;
    const auto algorithms = PassiveAuthentication::signerAlgorithms(*info);
    if (!algorithms) {
        return Missing::algorithm;
    }
    out.digestAlgorithm = algorithms->digest;
    out.signatureAlgorithm = algorithms->signature;
    out.signatureParameters = algorithms->signatureParameters;
    return out;
}

} // namespace velmora::signeddata

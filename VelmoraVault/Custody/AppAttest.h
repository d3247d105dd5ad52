#pragma once

// In-process verification of App Attest attestation objects, and the strict
// CBOR, DER and certificate readers it runs on. Everything here reads
// untrusted bytes: every offset is checked before it is used and every defect
// ends the read with an AppAttest::Failure; no reader returns a partial value.

#include "VelmoraVault/Roster/DeviceStatement.h"
#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::AppAttest {

// A failed check: a short code naming the check family and a fixed detail.
// The sentence (what()) is "code: detail".
class Failure : public Error {
public:
    Failure(std::string code, std::string detail)
        : Error(code + ": " + detail), code(std::move(code)), detail(std::move(detail))
    {
    }

    std::string code;
    std::string detail;

    friend bool operator==(const Failure& a, const Failure& b)
    {
        return a.code == b.code && a.detail == b.detail;
    }
};

// One decoded CBOR item of the canonical, definite-length subset.
struct CBOR {
    enum class Kind { Int, Bytes, Text, Array, Map, Bool, Null };

    Kind kind = Kind::Null;
    std::int64_t intValue = 0;                    // Int
    velmora::Bytes bytes;                         // Bytes
    std::string text;                             // Text
    std::vector<CBOR> array;                      // Array
    std::vector<std::pair<CBOR, CBOR>> map;       // Map, pairs in encoded order
    bool boolValue = false;                       // Bool

    // Declared, so that the type is no aggregate: reading `map`'s element type
    // would otherwise need this type complete while it is still being defined.
    CBOR() = default;

    static CBOR makeInt(std::int64_t v);
    static CBOR makeBytes(velmora::Bytes v);
    static CBOR makeText(std::string v);
    static CBOR makeBool(bool v);
    static CBOR makeNull();

    // Reads one item at `offset` and moves `offset` past it. `depth` is the
    // number of enclosing arrays and maps; `code` is the failure code to use.
    static CBOR readItem(const velmora::Bytes& bytes, std::size_t& offset, int depth,
                         const std::string& code);
    // Reads one item that must span the whole input (failure code "cbor").
    static CBOR readWhole(const velmora::Bytes& bytes);
    // The value of the first pair whose key is the text `key` / the integer `key`.
    static const CBOR* value(const std::vector<std::pair<CBOR, CBOR>>& map, const std::string& key);
    static const CBOR* value(const std::vector<std::pair<CBOR, CBOR>>& map, std::int64_t key);

    friend bool operator==(const CBOR& a, const CBOR& b);
};

namespace DER {

// One decoded TLV header; offsets count from the start of the buffer.
struct Node {
    int cls = 0; // 0 universal, 1 application, 2 context-specific, 3 private
    bool constructed = false;
    std::uint32_t tag = 0;
    std::size_t start = 0;
    std::size_t headerEnd = 0;
    std::size_t end = 0;

    friend bool operator==(const Node&, const Node&) = default;
};

Node readNode(const velmora::Bytes& bytes, std::size_t from, std::size_t end);
std::vector<Node> children(const Node& node, const velmora::Bytes& bytes);
std::string oid(const Node& node, const velmora::Bytes& bytes);
std::int64_t smallInt(const velmora::Bytes& content);
// Milliseconds since 1970 of a UTCTime or GeneralizedTime.
double time(const Node& node, const velmora::Bytes& bytes);

} // namespace DER

struct Extension {
    bool critical = false;
    velmora::Bytes value; // the extnValue OCTET STRING's content

    friend bool operator==(const Extension&, const Extension&) = default;
};

// A parsed version 3 certificate with an elliptic-curve key.
struct Certificate {
    velmora::Bytes der;
    velmora::Bytes tbs;        // the complete TBSCertificate element (the signed bytes)
    std::string sigAlg;        // dotted OID of the outer signatureAlgorithm
    velmora::Bytes signature;  // DER ECDSA signature, without the unused-bits byte
    velmora::Bytes issuer;     // complete issuer Name element
    velmora::Bytes subject;    // complete subject Name element
    double notBefore = 0;      // milliseconds since 1970
    double notAfter = 0;
    std::string curve;         // "P-256" or "P-384"
    velmora::Bytes point;      // uncompressed point, 65 or 97 bytes
    std::map<std::string, Extension> extensions;

    static Certificate parse(const velmora::Bytes& bytes);

    // BasicConstraints cA; false without the extension.
    bool isCA() const;
    // KeyUsage keyCertSign; true without the extension.
    bool mayIssue() const;
    // The [1026] (name) and [1400] (version) items of the OS extension.
    std::pair<std::optional<std::string>, std::optional<std::string>> osInfo() const;
};

// The OCTET STRING inside SEQUENCE { [n] EXPLICIT OCTET STRING }.
velmora::Bytes explicitOctets(const velmora::Bytes& extensionValue, std::uint32_t n);
// A DER ECDSA signature as r‖s, each left-padded to `coordinateSize` bytes.
velmora::Bytes rawSignature(const velmora::Bytes& der, std::size_t coordinateSize);
// Verifies `certificate`'s signature under `issuer`'s key; fails with code "chain".
void checkSignature(const Certificate& certificate, const Certificate& issuer, bool useSHA384);

// What a verified attestation tells.
struct Result {
    std::string appID;
    std::string environment; // "production" or "development"
    std::optional<std::string> osName;
    std::optional<std::string> osVersion;
    std::optional<std::uint32_t> validationCategory;
    std::optional<std::string> bundleVersion;
    velmora::Bytes publicKey; // 65-byte uncompressed P-256 point
    velmora::Bytes receipt;
    bool macRuleApplied = false;

    friend bool operator==(const Result&, const Result&) = default;
};

// Which devices and builds an attested operating system admits.
struct OSRow {
    std::vector<std::string> platforms;
    std::vector<std::string> appIDs;
    bool macRule = false;
};

// The application identifiers of the three builds, the ones attestations are
// made for.
inline constexpr const char* phoneAppID = DeviceStatement::phoneAppID;
inline constexpr const char* watchAppID = DeviceStatement::watchAppID;
inline constexpr const char* desktopAppID = DeviceStatement::desktopAppID;

// The largest attestation object the verifier reads.
inline constexpr std::size_t maxAttestationBytes = 16384;

// The OS table, keyed by OS name; nullptr when there is no row.
const OSRow* osRow(const std::string& osName);
// The embedded App Attestation root certificate in DER form.
const velmora::Bytes& embeddedRoot();
// The DER value the ACL extension of a desktop credential certificate must equal.
const velmora::Bytes& aclTemplate();

// Verifies an attestation object against the embedded root. `validityTime` is
// the time at which the certificates must be valid.
// Throws AppAttest::Failure.
Result verify(const velmora::Bytes& attestation, const velmora::Bytes& clientDataHash,
              const velmora::Bytes& keyID, const std::vector<std::string>& appIDs,
              Date validityTime, bool allowEmptyReceipt,
              const std::vector<std::string>& environments);

// The same against a given root certificate (DER).
Result verify(const velmora::Bytes& attestation, const velmora::Bytes& clientDataHash,
              const velmora::Bytes& keyID, const std::vector<std::string>& appIDs,
              Date validityTime, bool allowEmptyReceipt,
              const std::vector<std::string>& environments, const velmora::Bytes& rootDER);

} // namespace velmora::AppAttest

#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The signed description of the newest release on the update feed. Nothing
// in it is used before its detached Ed25519 signature has been checked
// against a trusted key; every operation is a pure function of its
// arguments.
namespace velmora::UpdateManifest {

struct Offer {
    std::string version;
    std::string url;
    // Lower case.
    std::string sha256;
    std::optional<std::string> notes;
    friend bool operator==(const Offer&, const Offer&) = default;
};

struct Believed {
    // The manifest's "issued_at" exactly as written.
    std::string issuedAt;
    // The "next_key" text as written, only when it is a usable key.
    std::optional<std::string> nextKey;
    // Only when the manifest's version orders after the running one.
    std::optional<Offer> offer;
    bool belowRunning = false;
    friend bool operator==(const Believed&, const Believed&) = default;
};

struct Refusal {
    enum class Kind { replayed, foreignURL, unreadableSignature, untrustedSignature, malformed, noIssuedAt, noHash };
    Kind kind;
    // The "issued_at" text for `replayed`, the "url" text for `foreignURL`.
    std::string text;
    // The English clause the update log records.
    std::string description() const;
    friend bool operator==(const Refusal&, const Refusal&) = default;
};

using Result = std::variant<Believed, Refusal>;
using PublicKey = std::array<std::uint8_t, 32>;

// Each text read as standard base64 of a 32-byte Ed25519 public key; texts
// that are not are skipped, order is kept.
std::vector<PublicKey> publicKeys(const std::vector<std::string>& texts);

// True when version text `a` orders after `b`: runs of digits compare by
// value, other characters by code, and a text that ends first orders first.
bool isNewer(std::string_view a, std::string_view b);

// Whether `url` is an absolute link on exactly `origin` ("https://host", or
// "http://127.0.0.1:<port>" for a local feed): same scheme, same host and
// port text, no user name or password.
bool onOrigin(std::string_view url, std::string_view origin);

// Believes the manifest or says why not. `lastIssued` is the stored
// "issued_at" of the last believed manifest; `origin` the feed's origin on
// which release links must lie.
Result believe(const Bytes& manifest, const Bytes& signature, const std::vector<PublicKey>& trusted,
               const std::optional<std::string>& lastIssued, std::string_view running, std::string_view origin);

} // namespace velmora::UpdateManifest

#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Directory/VelmoraHTTP.h"
#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmora {
class Defaults;
}

namespace velmora::Requests {

// The marks this mark has had dealings with (answered, or sent an ask to),
// so that an ask from a mark never dealt with can be flagged. Kept as a
// sorted list of lower-cased locators; it only grows. Whatever else the
// stored list holds is no locator, and is written back after them as it was.
class DealtWith {
public:
    DealtWith(std::shared_ptr<Defaults> defaults, std::string key);

    // The standard defaults under "velmora.dealtWith.v1"; made on first use.
    static DealtWith& shared();

    const std::string& key() const { return m_key; }
    void add(const std::string& locator);
    bool contains(const std::string& locator) const;
    // Adds the locator first, so the list changes even with the directory
    // down; then, best effort, marks the contact of the mark's public key as
    // dealt with in the shared contact labels, only when that key derives the
    // locator (as the mark trace checks it). Never throws.
    void record(const std::string& locator, const Url& base, HTTPSession& http = VelmoraHTTP::session());

private:
    std::shared_ptr<Defaults> m_defaults;
    std::string m_key;
};

// The drawing of a mark.
struct NoticeTrace {
    std::string path;
    std::int64_t width = 0;
    friend bool operator==(const NoticeTrace&, const NoticeTrace&) = default;
};

// A mark as the engine makes it from a public key (DER): its locator, trace
// path and width; none when the engine refuses the key.
struct EngineMark {
    std::string locator;
    NoticeTrace trace;
};
std::optional<EngineMark> engineMark(const Bytes& publicKeyDER);

// The trace of a mark, drawn only after its device list verifies (or, for a
// mark without one, from the directory's key) and only when the mark made
// from the root key is the one asked for. Any failure gives none; a
// malformed locator sends nothing. Callable from any thread.
std::optional<NoticeTrace> fetchMarkTrace(const std::string& locator, const Url& base,
                                          HTTPSession& http = VelmoraHTTP::session());

} // namespace velmora::Requests

#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

// An Ed25519 key pair made for one test.
class FeedKey {
public:
    FeedKey();
    // Standard base64 of the 32-byte public key, as the updater trusts keys.
    std::string publicText() const;
    std::array<std::uint8_t, 32> publicKey() const;
    // Standard base64 of the 64-byte signature over `message`.
    std::string signText(const std::string& message) const;
    Bytes sign(const std::string& message) const;

private:
    std::array<std::uint8_t, 32> m_seed{};
};

// A release archive "Velmora/..." with release.json and bin/velmora, written
// as tar.gz. `extra` entries are added as plain files at the given paths
// (relative to the archive's root) and `links` as symbolic links, which
// come first.
struct ReleaseArchive {
    std::string identifier = "com.corvane.velmora.mac";
    std::string version = "1.4.0";
    // The stand-in executable's text; by default a script that records its
    // start in `marker` when that is set.
    std::string executable;
    std::filesystem::path marker;
    bool withBundle = true;
    std::map<std::string, std::string> extra;
    std::map<std::string, std::string> links;
    bool withFifo = false;

    void write(const std::filesystem::path& file) const;
};

// The update feed on 127.0.0.1 at an ephemeral port: whatever files the test
// puts under their paths ("/mac/latest.json", ...), answered with 200, and
// 404 for the rest; a path given a failing status answers with it and a
// short error page, as a site in trouble does. Every requested path is
// logged.
class FeedServer {
public:
    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    // "http://127.0.0.1:<port>".
    std::string origin() const;
    void put(const std::string& path, std::string body);
    void remove(const std::string& path);
    // From now on the path answers `status` with an error page, whatever
    // file it holds.
    void fail(const std::string& path, int status);
    std::vector<std::string> requests() const;
    int count(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace velmora::testing

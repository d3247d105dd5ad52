#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Error.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class Defaults;

// The production address and the checks a typed directory address must pass.
struct DirectoryAddress {
    // The service's production host; the one value behind `official`,
    // `isProduction`, `DirectoryBase::overrideHost` and the release-build
    // refusal sentence.
    static constexpr std::string_view productionHost = "directory.velmora.id";
    // The service's name as sentences show it ("Velmora says ...").
    static constexpr std::string_view serviceName = "Velmora";
    // The one address where the service's browser pages live.
    static constexpr std::string_view browserAddress = "https://velmora.id";

    // "https://" and the production host, no port, no path.
    static const Url& official();

    class Failure : public Error {
    public:
        enum class Kind { notAnAddress, notHTTPS, insecureHostNotLocal };
        Failure(Kind kind, std::string text);
        Kind kind() const noexcept { return m_kind; }
        // The trimmed text, or the host as written for insecureHostNotLocal.
        const std::string& text() const noexcept { return m_text; }
        friend bool operator==(const Failure& a, const Failure& b) { return a.m_kind == b.m_kind && a.m_text == b.m_text; }

    private:
        Kind m_kind;
        std::string m_text;
    };

    // https, or plain http to a local host when allowed. Throws Failure.
    static Url check(std::string_view text, bool allowPlainHTTPToLocalHost);
    static bool isLocalHost(std::string_view host);
    static bool isProduction(const Url& url);
    // Four decimal octets, each of one to three characters; no value otherwise.
    static std::optional<std::array<int, 4>> ipv4Octets(std::string_view host);
};

// Which base address is in force: the production address, or in a debug
// build an override stored under "velmora.base" once the owner confirms it.
struct DirectoryBase {
    enum class Build { release, debug };

    static constexpr std::string_view storageKey = "velmora.base";
    static const Url& compiled();

    class Failure : public Error {
    public:
        enum class Kind { address, plainHTTPNotLocal, notInThisBuild, declined };
        static Failure address(DirectoryAddress::Failure failure);
        static Failure plainHTTPNotLocal(std::string host);
        static Failure notInThisBuild();
        static Failure declined();

        Kind kind() const noexcept { return m_kind; }
        const std::optional<DirectoryAddress::Failure>& addressFailure() const noexcept { return m_address; }
        const std::string& host() const noexcept { return m_host; }
        friend bool operator==(const Failure& a, const Failure& b)
        {
            return a.m_kind == b.m_kind && a.m_address == b.m_address && a.m_host == b.m_host;
        }

    private:
        Failure(Kind kind, std::string sentence, std::optional<DirectoryAddress::Failure> address, std::string host);
        Kind m_kind;
        std::optional<DirectoryAddress::Failure> m_address;
        std::string m_host;
    };

    static Url resolve(Build build, Defaults& store);
    static Url parse(std::string_view text);
    // `confirm` asks the device owner; it is called only after the text passed.
    static Url change(std::string_view text, Build build, Defaults& store, const std::function<bool()>& confirm);
    static Url forBackground(Build build, const Defaults& store);
    static std::optional<std::string> overrideHost(const Url& url);
    static bool isLoopbackOrTailnet(std::string_view host);
};

} // namespace velmora

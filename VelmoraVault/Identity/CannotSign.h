#pragma once

#include "VelmoraVault/Roster/DeviceEnumerations.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Why this device failed to sign, as the person is told it.
class CannotSign {
public:
    enum class Case { cancelled, lockedOut, notSetUp, secretGone, sessionEnded, other };

    // The error domain of authentication failures.
    static constexpr std::string_view authenticationDomain = "com.apple.LocalAuthentication";

    explicit CannotSign(Case kind) : m_case(kind) {}
    // Classifies the failure of a signature: a signing session's failure, an
    // identity key's failure or signing error, or anything else (other).
    explicit CannotSign(const std::exception& error);
    static CannotSign from(const std::exception_ptr& error);
    // By an error's domain and code.
    static CannotSign fromDomain(std::string_view domain, std::int64_t code);

    Case kind() const noexcept { return m_case; }

    // The sentence for the person on this platform; none when they cancelled
    // it themselves.
    std::optional<std::string> words(DevicePlatform platform) const;

    friend bool operator==(const CannotSign&, const CannotSign&) = default;

private:
    Case m_case;
};

} // namespace velmora

#pragma once

#include "VelmoraVault/Directory/Url.h"
#include "VelmoraVault/Support/Date.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::IdentityWords {

// The service's domain, named in sentences when the base address has none.
inline constexpr std::string_view serviceDomain = "velmora.id";

// The directory as sentences name it: the base address's host as written
// (percent escapes kept), or the service's domain.
std::string directoryName(const Url& base);

// One sentence for any failure of loading, registering, naming or proving.
std::string failureText(const std::exception& error);

// Why a requested public name, already trimmed, cannot be used; none when it
// can. Longer than 64 UTF-16 units, or holding a tab or a line break.
std::optional<std::string> nameProblem(std::string_view trimmed);

// The self-test statement: the proof tag, a space and the time in seconds
// since 1970, shortest form, always with a fractional part.
std::string appProofText(Date now);

} // namespace velmora::IdentityWords

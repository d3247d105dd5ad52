#pragma once

#include <string_view>

namespace velmora {

// The service's public site: the e-mail signature links to it and the share
// messages name it. One value for the whole program.
inline constexpr std::string_view siteAddress = "https://velmora.id";

} // namespace velmora

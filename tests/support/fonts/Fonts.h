#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// Writes the font of the WOFF file `woff` as a plain OpenType file `into`
// whose only family name is `family`: a font a person might install that
// calls itself by another face's name. False when the file does not read.
bool writeRenamedFont(const std::filesystem::path& woff, std::string_view family, const std::filesystem::path& into);

// The files of the given families that the system's own font set-up, the
// person's configuration and folders included, offers this process.
std::vector<std::string> offeredFontFiles(const std::vector<std::string>& families);

} // namespace velmora::test

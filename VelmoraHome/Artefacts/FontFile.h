#pragma once

#include "VelmoraVault/Support/Bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The brand faces are published as WOFF files; the text shaper reads only
// plain OpenType, so they are unpacked in memory and handed over as a
// private, unnamed file of this process.
namespace velmora::FontFile {

// One table of a font: its tag and its unpacked bytes.
struct FontTable {
    std::uint32_t tag = 0;
    Bytes data;
};

// A font taken apart: its flavour (the OpenType or TrueType signature) and
// its tables, in the order the file lists them.
struct FontTables {
    std::uint32_t flavour = 0;
    std::vector<FontTable> tables;
};

// The tables of a WOFF (version 1) file, each inflated. Nothing for a bad
// header, a table outside the file, a table that does not inflate to its
// stated length, or more than 64 MiB unpacked.
std::optional<FontTables> woffTables(const Bytes& file);

// `font` named `family` alone: its naming table holds only the family, the
// style "Regular", the full name and the PostScript name, in the Windows
// Unicode encoding that every reader takes.
FontTables renamed(FontTables font, std::string_view family);

// A plain OpenType file holding `font`'s tables, sorted by tag, each padded
// and with its checksum.
Bytes openTypeFile(FontTables font);

// The OpenType font inside a WOFF (version 1) file; a file that already is
// plain OpenType or TrueType comes back as it is. Nothing for anything
// else: a bad header, a table outside the file, a table that does not
// inflate to its stated length, or more than 64 MiB unpacked.
std::optional<Bytes> openType(const Bytes& file);

// Reads the font file at `path` (at most 16 MiB), unpacks it, and keeps the
// result in an anonymous memory file open for the life of the process;
// answers a path that opens it, or nothing when any step fails.
std::optional<std::string> unpackedPath(const std::filesystem::path& path);

} // namespace velmora::FontFile

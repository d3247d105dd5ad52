#pragma once

#include "VelmoraVault/Support/Bytes.h"
#include "VelmoraVault/Support/Date.h"
#include "VelmoraVault/Support/Error.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A ZIP writer with no compression: every entry is stored as it is, all
// entries carry one timestamp, and the layout is the plain format (local
// headers with their data, the central directory, the end record) without
// ZIP64, data descriptors, extra fields or comments.
namespace velmora::StoredZip {

struct Entry {
    std::string name; // UTF-8, "/" between folders
    Bytes data;
};

// Thrown when the archive would need a field wider than the plain format
// has: more than 65,535 entries, a name over 65,535 bytes, or sizes and
// offsets of 4 GiB or more.
class TooLarge : public Error {
public:
    using Error::Error;
};

// The archive's bytes; the same entries, moment and time zone give the same
// bytes. Throws TooLarge.
Bytes archive(const std::vector<Entry>& entries, Date moment);

// The CRC-32 of ZIP, PNG and zlib.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
inline std::uint32_t crc32(const Bytes& data) { return crc32(data.data(), data.size()); }
// Continues a CRC over more bytes: crc32 of a + b = update(crc32(a), b).
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// Built once, on first use.
const std::array<std::uint32_t, 256>& crcTable();

// DOS date in the high half, DOS time in the low half, from the moment's
// local calendar fields. Years before 1980 are written as 1980 and years
// after 2107, which the seven year bits cannot hold, as 2107.
std::uint32_t dosDateTime(Date moment);

} // namespace velmora::StoredZip

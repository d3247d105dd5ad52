/*
 * Builds a ZIP archive in memory. A first pass over the entries checks their limits and adds up
 * the size; a second appends each entry's header and data to one buffer and a matching directory
 * record to another. The directory goes onto the end of the first buffer only after the last
 * entry, since its records hold the positions the entries landed at. The checksum and the
 * timestamp are worked out by functions that can also be called on their own.
 */
#include "VelmoraHome/Artefacts/StoredZip.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace velmora::StoredZip {

namespace {

// The CRC-32 polynomial with its bits reversed, to suit the right-shifting loop in crcTable.
constexpr std::uint32_t polynomial = 0xEDB88320u;

// Low byte first, as ZIP wants on any host: 0x0800 becomes 00 08. Higher bits are dropped
// silently, so callers check the range beforehand.
void put16(Bytes& out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

constexpr std::uint64_t fieldLimit32 = 0xFFFFFFFFull;

void check32(std::uint64_t value, const char* what)
{
    if (value > fieldLimit32) {
        throw TooLarge(std::string("The archive is too large: ") + what + " does not fit in 4 GiB.");
    }
}

} // namespace

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // One step per bit, lowest first. For i = 128, seven plain shifts leave 1 and the
            // eighth yields the polynomial itself.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ polynomial : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    const auto& table = crcTable();
    // Undoes the inversion that ended the previous call, which is what lets a CRC be continued;
    // with no bytes, crc comes back unchanged.
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) { return crc32Update(0, data, size); }

std::uint32_t dosDateTime(Date moment)
{
    const double seconds = std::floor(moment.secondsSince1970);
    // A moment no calendar can hold has no fields: it counts as the format's
    // first day at midnight.
    if (!std::isfinite(seconds) || seconds < -6.0e13 || seconds > 6.0e13) return (1u << 5 | 1u) << 16;
    // The range test above must come first: casting a double that time_t cannot hold is undefined.
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return (1u << 5 | 1u) << 16;
    // Seconds are halved to fit five bits, so 13:45:31 gives 26624 + 1440 + 15 = 28079 and the odd
    // second is lost.
    const std::uint32_t time = static_cast<std::uint32_t>(local.tm_hour) * 2048u +
                               static_cast<std::uint32_t>(local.tm_min) * 32u +
                               static_cast<std::uint32_t>(local.tm_sec) / 2u;
    const long year = static_cast<long>(local.tm_year) + 1900;
    // Only the year is clamped; 4 March 1975 becomes 4 March 1980.
    const std::uint32_t offset = year < 1980 ? 0u : year > 2107 ? 127u : static_cast<std::uint32_t>(year - 1980);
    const std::uint32_t date = offset * 512u + static_cast<std::uint32_t>(local.tm_mon + 1) * 32u +
                               static_cast<std::uint32_t>(local.tm_mday);
    return date << 16 | time;
}

Bytes archive(const std::vector<Entry>& entries, Date moment)
{
    if (entries.size() > 0xFFFF) throw TooLarge("The archive is too large: it would hold more than 65,535 files.");
    const std::uint32_t stamp = dosDateTime(moment);
    const std::uint32_t time = stamp & 0xFFFF;
    const std::uint32_t date = stamp >> 16;

    // 22 bytes for the end record; below, 30 and 46 are the fixed parts of the two headers, and
    // the name appears in both. The total only guides the reservation.
    std::uint64_t total = 22;
    for (const Entry& e : entries) {
        if (e.name.size() > 0xFFFF) throw TooLarge("The archive is too large: a file name is over 65,535 bytes.");
        check32(e.data.size(), "a file");
        total += 30 + 46 + 2 * e.name.size() + e.data.size();
    }

    Bytes local;
    Bytes central;
    local.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(total, fieldLimit32)));
    for (const Entry& e : entries) {
        const std::uint32_t crc = crc32(e.data);
        // Taken before the header is written, because the directory must point at the header's
        // first byte.
        const std::uint64_t offset = local.size();
        check32(offset, "a file's position");
        const auto size = static_cast<std::uint32_t>(e.data.size());
        const auto nameLength = static_cast<std::uint32_t>(e.name.size());

        put32(local, 0x04034b50u);
        put16(local, 20);
        // Flag bit 11 marks the name as UTF-8.
        put16(local, 0x0800);
        put16(local, 0);
        put16(local, time);
        put16(local, date);
        put32(local, crc);
        // Compressed and uncompressed size, equal because the data is stored.
        put32(local, size);
        put32(local, size);
        put16(local, nameLength);
        put16(local, 0);
        append(local, e.name);
        local.insert(local.end(), e.data.begin(), e.data.end());

        put32(central, 0x02014b50u);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0x0800);
        put16(central, 0);
        put16(central, time);
        put16(central, date);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, nameLength);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, static_cast<std::uint32_t>(offset));
        append(central, e.name);
    }
    // Must be read before the directory is appended, while the buffer's end is still the
    // directory's start.
    const std::uint64_t directoryOffset = local.size();
    check32(directoryOffset, "the directory's position");
    check32(central.size(), "the directory");
    const auto directorySize = static_cast<std::uint32_t>(central.size());
    local.insert(local.end(), central.begin(), central.end());
    put32(local, 0x06054b50u);
    put16(local, 0);
    put16(local, 0);
    // Entries on this disk, then in the whole archive.
    put16(local, static_cast<std::uint32_t>(entries.size()));
    put16(local, static_cast<std::uint32_t>(entries.size()));
    put32(local, directorySize);
    put32(local, static_cast<std::uint32_t>(directoryOffset));
    put16(local, 0);
    return local;
}

} // namespace velmora::StoredZip

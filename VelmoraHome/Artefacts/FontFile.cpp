/*
 * Turns a font file into plain OpenType bytes and gives them a path that can be opened. The path
 * function reads the file and hands it to openType, which passes plain fonts through and sends the
 * rest through woffTables and then openTypeFile. Renaming is a separate step on the taken-apart
 * form, so it belongs between those two. Numbers in both formats are stored high byte first, which
 * the small readers and writers at the top take care of.
 */
#include "VelmoraHome/Artefacts/FontFile.h"

#include "VelmoraVault/Support/Unicode.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <utility>

namespace velmora::FontFile {

namespace {

constexpr std::uint32_t woffSignature = 0x774F4646; // "wOFF"
constexpr std::size_t woffHeader = 44;
constexpr std::size_t woffEntry = 20;
// Also keeps the 16-bit header fields of openTypeFile in range for unpacked fonts: 256 × 16 is
// 4096.
constexpr std::size_t mostTables = 256;
constexpr std::size_t mostUnpacked = 64u << 20;
constexpr std::size_t mostRead = 16u << 20;

// Does no bounds check: the caller makes sure that four bytes exist from `at`. Without the casts,
// a high first byte would be shifted into the sign bit of an int.
std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

bool plainOpenType(std::uint32_t tag)
{
    return tag == 0x00010000 || tag == 0x4F54544F /* OTTO */ || tag == 0x74727565 /* true */;
}

constexpr std::uint32_t nameTag = 0x6E616D65; // "name"

} // namespace

// Replaces the contents of an existing name table; a font without one comes back unchanged.
// Checksums are left to openTypeFile, so run this before it.
FontTables renamed(FontTables font, std::string_view family)
{
    const std::string name(family);
    // A PostScript name may not contain spaces: "Two Words" becomes "TwoWords-Regular".
    std::string postScript;
    for (const char c : name)
        if (c != ' ') postScript += c;
    // Kept in rising order of name ID, as the format wants its records sorted.
    const std::pair<std::uint16_t, std::string> names[] = {
        {1, name}, {2, "Regular"}, {4, name + " Regular"}, {6, postScript + "-Regular"}};
    Bytes records;
    Bytes strings;
    for (const auto& [id, text] : names) {
        Bytes units;
        for (const char16_t unit : utf16(text)) put16(units, unit);
        put16(records, 3);     // Windows
        put16(records, 1);     // Unicode BMP
        put16(records, 0x409); // English
        put16(records, id);
        // Length in bytes, two for each UTF-16 unit: "Regular" takes 14.
        put16(records, static_cast<std::uint16_t>(units.size()));
        // The offset is where this text will start, so it is written before the text is appended.
        // For the family "Abc" the four offsets are 0, 6, 20 and 42.
        put16(records, static_cast<std::uint16_t>(strings.size()));
        strings.insert(strings.end(), units.begin(), units.end());
    }
    Bytes table;
    put16(table, 0);
    put16(table, static_cast<std::uint16_t>(std::size(names)));
    // The strings start after the 6-byte header and four 12-byte records, at 54.
    put16(table, static_cast<std::uint16_t>(6 + records.size()));
    table.insert(table.end(), records.begin(), records.end());
    table.insert(table.end(), strings.begin(), strings.end());
    for (FontTable& t : font.tables)
        if (t.tag == nameTag) t.data = table;
    return font;
}

std::optional<FontTables> woffTables(const Bytes& file)
{
    // The size test comes first because the reads after it need a whole header.
    if (file.size() < woffHeader || be32(file, 0) != woffSignature || be32(file, 8) != file.size()) return std::nullopt;
    const std::size_t count = be16(file, 12);
    // Once the whole directory is known to fit, the entry reads in the loop need no checks of
    // their own.
    if (count == 0 || count > mostTables || woffHeader + count * woffEntry > file.size()) return std::nullopt;

    FontTables font;
    font.flavour = be32(file, 4);
    // Counts the size of the file openTypeFile would write: its header and directory, then each
    // table padded to four bytes.
    std::size_t total = 12 + 16 * count;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = woffHeader + i * woffEntry;
        const std::uint32_t tag = be32(file, at), offset = be32(file, at + 4), packed = be32(file, at + 8),
                            length = be32(file, at + 12);
        // The offset is tested before it is subtracted; otherwise the unsigned difference could
        // wrap round and let a table past the end through.
        if (packed > length || offset > file.size() || packed > file.size() - offset) return std::nullopt;
        total += (static_cast<std::size_t>(length) + 3) & ~std::size_t(3);
        // Tested before the table's buffer is allocated, so a huge stated length costs no memory.
        if (total > mostUnpacked) return std::nullopt;
        FontTable table{tag, Bytes(length)};
        // Equal lengths mean the table is stored uncompressed. An empty table also ends here, so
        // zlib is never given an empty buffer.
        if (packed == length) {
            std::copy_n(file.begin() + offset, length, table.data.begin());
        } else {
            // Goes in as the room available and comes back as the bytes written, so a short result
            // is caught too.
            uLongf inflated = length;
            if (uncompress(table.data.data(), &inflated, file.data() + offset, packed) != Z_OK || inflated != length)
                return std::nullopt;
        }
        font.tables.push_back(std::move(table));
    }
    return font;
}

Bytes openTypeFile(FontTables font)
{
    // Readers may search the directory by halves, which needs rising tags.
    std::stable_sort(font.tables.begin(), font.tables.end(),
                     [](const FontTable& a, const FontTable& b) { return a.tag < b.tag; });
    const auto count = static_cast<std::uint16_t>(font.tables.size());
    Bytes out;
    put32(out, font.flavour);
    put16(out, count);
    // Finds the largest power of two not above the count. Ten tables give 8 and 3, so the three
    // search fields are 128, 3 and 32.
    std::uint16_t power = 1, log = 0;
    while (power * 2u <= count) {
        power = static_cast<std::uint16_t>(power * 2);
        ++log;
    }
    put16(out, static_cast<std::uint16_t>(power * 16));
    put16(out, log);
    put16(out, static_cast<std::uint16_t>(count * 16 - power * 16));
    std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * count);
    for (FontTable& t : font.tables) {
        // The directory states the length without padding, so it is taken before the resize. The
        // padding must then precede the sum, which reads four bytes at a time.
        const auto length = static_cast<std::uint32_t>(t.data.size());
        t.data.resize((t.data.size() + 3) & ~std::size_t(3), 0);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < t.data.size(); i += 4) sum += be32(t.data, i);
        put32(out, t.tag);
        put32(out, sum);
        put32(out, offset);
        put32(out, length);
        offset += static_cast<std::uint32_t>(t.data.size());
    }
    // Same order as the directory loop; the offsets written there depend on it.
    for (const FontTable& t : font.tables) out.insert(out.end(), t.data.begin(), t.data.end());
    return out;
}

std::optional<Bytes> openType(const Bytes& file)
{
    if (file.size() < 12) return std::nullopt;
    if (plainOpenType(be32(file, 0))) return file;
    std::optional<FontTables> font = woffTables(file);
    if (!font) return std::nullopt;
    return openTypeFile(std::move(*font));
}

std::optional<std::string> unpackedPath(const std::filesystem::path& path)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) return std::nullopt;
    // Asks about the open descriptor, not the path, so the answer holds for the very file that is
    // read.
    struct stat about {};
    Bytes file;
    bool read = ::fstat(in, &about) == 0 && S_ISREG(about.st_mode) && about.st_size > 0
                && static_cast<std::uintmax_t>(about.st_size) <= mostRead;
    if (read) {
        file.resize(static_cast<std::size_t>(about.st_size));
        std::size_t got = 0;
        while (got < file.size()) {
            const ssize_t n = ::read(in, file.data() + got, file.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file ended before its reported size; the count test below then fails
            // the read.
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        read = got == file.size();
    }
    ::close(in);
    if (!read) return std::nullopt;
    const std::optional<Bytes> font = openType(file);
    if (!font) return std::nullopt;

    const int memory = ::memfd_create("velmora-font", MFD_CLOEXEC);
    if (memory < 0) return std::nullopt;
    std::size_t put = 0;
    while (put < font->size()) {
        const ssize_t n = ::write(memory, font->data() + put, font->size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    // A partly written font is closed and dropped, so no path to it gets out.
    if (put != font->size()) {
        ::close(memory);
        return std::nullopt;
    }
    // Left open: the font library and the shaper open the face by this path
    // whenever they need it.
    return "/proc/self/fd/" + std::to_string(memory);
}

} // namespace velmora::FontFile

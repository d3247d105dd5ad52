// Unpacking WOFF font files into plain OpenType for the text shaper.
#include "VelmoraHome/Artefacts/FontFile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace { namespace VELMORA_UNITY_ID {

using velmora::Bytes;
namespace FontFile = velmora::FontFile;

namespace {

void put32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

struct Table {
    std::uint32_t tag;
    Bytes data;
    bool packed;
};

// A WOFF file holding `tables`, each stored as it is or, when it says so
// and that makes it smaller, deflated.
Bytes woff(const std::vector<Table>& tables)
{
    std::vector<Bytes> stored;
    for (const Table& t : tables) {
        if (!t.packed) {
            stored.push_back(t.data);
            continue;
        }
        uLongf size = compressBound(t.data.size());
        Bytes packed(size);
        compress(packed.data(), &size, t.data.data(), t.data.size());
        packed.resize(size);
        // A table that does not get smaller is stored as it is.
        stored.push_back(packed.size() < t.data.size() ? packed : t.data);
    }
    Bytes out;
    put32(out, 0x774F4646);
    put32(out, 0x00010000);
    put32(out, 0); // length, below
    put16(out, static_cast<std::uint16_t>(tables.size()));
    put16(out, 0);
    for (int i = 0; i < 7; ++i) put32(out, 0);
    std::uint32_t offset = static_cast<std::uint32_t>(44 + 20 * tables.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        put32(out, tables[i].tag);
        put32(out, offset);
        put32(out, static_cast<std::uint32_t>(stored[i].size()));
        put32(out, static_cast<std::uint32_t>(tables[i].data.size()));
        put32(out, 0x12345678 + static_cast<std::uint32_t>(i));
        offset += (static_cast<std::uint32_t>(stored[i].size()) + 3) & ~3u;
    }
    for (const Bytes& s : stored) {
        out.insert(out.end(), s.begin(), s.end());
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    }
    const auto length = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return out;
}

} // namespace

TEST(FontFileTest, WoffTablesComeBackAsAnOpenTypeFont)
{
    const Bytes head(54, 0x11);
    Bytes glyphs;
    for (int i = 0; i < 3000; ++i) glyphs.push_back(static_cast<std::uint8_t>(i % 7));
    const Bytes name = {'a', 'b', 'c', 'd', 'e'};
    const auto font = FontFile::openType(woff({{0x68656164, head, false}, {0x676C7966, glyphs, true}, {0x6E616D65, name, true}}));
    ASSERT_TRUE(font.has_value());
    // The offset table: the flavour, three tables, and the binary-search
    // figures for three (a range of 2 × 16, 1, 1 × 16).
    EXPECT_EQ(be32(*font, 0), 0x00010000u);
    EXPECT_EQ(be32(*font, 4), 0x00030020u);
    EXPECT_EQ(be32(*font, 8), 0x00010010u);
    // The table records in the order of their tags, as readers search them,
    // each with the checksum of its padded table.
    const std::vector<std::pair<std::uint32_t, const Bytes*>> expected = {
        {0x676C7966, &glyphs}, {0x68656164, &head}, {0x6E616D65, &name}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::size_t record = 12 + 16 * i;
        EXPECT_EQ(be32(*font, record), expected[i].first);
        const std::uint32_t offset = be32(*font, record + 8);
        const std::uint32_t length = be32(*font, record + 12);
        EXPECT_EQ(offset % 4, 0u);
        ASSERT_EQ(length, expected[i].second->size());
        ASSERT_LE(offset + ((length + 3) & ~3u), font->size());
        EXPECT_TRUE(std::equal(expected[i].second->begin(), expected[i].second->end(), font->begin() + offset));
        std::uint32_t sum = 0;
        for (std::uint32_t at = 0; at < length; at += 4) sum += be32(*font, offset + at);
        EXPECT_EQ(be32(*font, record + 4), sum);
    }
    // A plain font is taken as it is.
    EXPECT_EQ(FontFile::openType(*font), font);
}

TEST(FontFileTest, BrokenFilesGiveNothing)
{
    const Bytes good = woff({{0x676C7966, Bytes(400, 3), true}});
    ASSERT_TRUE(FontFile::openType(good).has_value());
    Bytes truncated(good.begin(), good.end() - 8);
    Bytes lyingLength = good;
    lyingLength[11] ^= 1;
    Bytes tableOutside = good;
    tableOutside[44 + 7] = 0xF0; // the table's offset, far past the end
    Bytes wrongSize = good;
    wrongSize[44 + 15] ^= 1; // stated unpacked length one off
    Bytes notDeflate = good;
    notDeflate[64] ^= 0xFF;
    Bytes noTables = good;
    noTables[12] = noTables[13] = 0;
    for (const Bytes& bad : {Bytes{}, Bytes(12, 0), truncated, lyingLength, tableOutside, wrongSize, notDeflate, noTables})
        EXPECT_FALSE(FontFile::openType(bad).has_value());
}

TEST(FontFileTest, TheUnpackedFontOpensByItsPath)
{
    const std::filesystem::path brand =
        std::filesystem::path(VELMORA_FONT_DIR) / "spline-sans-mono-latin-400-normal.woff";
    const auto path = FontFile::unpackedPath(brand);
    ASSERT_TRUE(path.has_value());
    std::ifstream in(*path, std::ios::binary);
    const Bytes read{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(read.size(), 12u);
    EXPECT_EQ(be32(read, 0), 0x00010000u);
    std::ifstream original(brand, std::ios::binary);
    const Bytes packed{std::istreambuf_iterator<char>(original), std::istreambuf_iterator<char>()};
    EXPECT_EQ(FontFile::openType(packed), read);
    EXPECT_FALSE(FontFile::unpackedPath(brand.parent_path() / "no-such-font.woff").has_value());
}

} } // namespace
